// The QueryInterface handlers of every remoted object kind: the target asked
// for the host's iid, the result marshalled as IUnknown under a new id (also
// for the target's own iid), so that a later call unmarshals it as whatever
// interface its handler needs. The members differ only in their target, their
// method, their refusal line and how they answer a target that cannot be
// unmarshalled or a registration without memory.
#pragma once

#include "handlers/HandlerCourse.h"

namespace dromel {

struct QueryInterfaceMember {
  enum UnmarshalFailure {
    kAsTheCourse,   // traced, answered, nothing logged
    kAsARefusal,    // traced and logged like a refused QueryInterface
  };
  enum OutOfMemory {
    kNotCaught,            // leaves the handler
    kAnswered,             // RPC_E_OUT_OF_RESOURCES, traced
    kAnsweredWithLine,     // the same, and the out-of-memory line
  };
  rCOMMethods method;
  const char* logName;
  // The words of the refusal line ("about each item of WIA device"); null
  // for a member that writes none.
  const char* about;
  UnmarshalFailure unmarshalFailure;
  OutOfMemory outOfMemory;
};

namespace query_interface_detail {
COMMethodResult Answer(const QueryInterfaceMember& member, const HandlerCall& call, const GUID& clsid,
                       const GUID& iid, HRESULT targetHr, IUnknown* target);
}

template <class Target>
COMMethodResult QueryInterfaceOf(const QueryInterfaceMember& member, IStream* object, const ParamList& params) {
  const HandlerCall call(member.logName, object, params);
  call.TraceEntry();
  const GUID clsid = call.Input<in_param<_GUID>>(2);  // only for the lines
  const GUID iid = call.Input<in_param<_GUID>>(3);
  ComRef<Target> target;
  const HRESULT hr = call.Target(target);
  return query_interface_detail::Answer(member, call, clsid, iid, hr, target.get());
}

}  // namespace dromel

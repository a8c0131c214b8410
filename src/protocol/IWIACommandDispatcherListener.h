// What the command dispatcher calls for each validated command, on the
// worker thread of the queue that took it. Each typed operation receives the
// command read from the packet; the pointer and what the command refers to
// (capability entries, data chunk) are valid only during the call.
#pragma once

#include "channel/ITORVEVirtualChannel.h"
#include "protocol/WIACommands.h"
#include "win32.h"

namespace dromel {

class IWIACommandDispatcherListener {
 public:
  // A command without a typed operation; the dispatcher has none such, since
  // routing accepts only the 13 codes.
  virtual void OnUnknownCommand(ITORVEVirtualChannel* channel, const BYTE* data, USHORT size, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYEND* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYDATA* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHREPLYBEGIN* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHEND* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHDATA* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDISPATCHBEGIN* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDESTROYREPLY* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMDESTROY* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMCREATEREPLY* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_COMCREATE* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_COM* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_RESP* command, ULONG tag) = 0;
  virtual void OnCommand(ITORVEVirtualChannel* channel, const _WIA_BIND_REQ* command, ULONG tag) = 0;
  // A host request with a reply of its own (create, destroy, the BEGIN of a
  // dispatch) that found no request queue free and was dropped. Called on
  // the reply worker, which never waits inside a call, so the host hears at
  // once that it may try again instead of waiting for an answer that never
  // comes. The rest of a dropped dispatch is dropped without a call.
  virtual void OnRequestDropped(ITORVEVirtualChannel* channel, BYTE code, ULONG sequence, ULONG tag) = 0;
  // The host's dispatch under this number ended without its END being
  // handled (a refused chunk or END, an END that raised, a newer dispatch on
  // its queue, a reset): whatever was collected for it goes. May come on any
  // thread, for a number that has nothing collected.
  virtual void OnDispatchAbandoned(ULONG sequence) = 0;

 protected:
  ~IWIACommandDispatcherListener() = default;
};

}  // namespace dromel

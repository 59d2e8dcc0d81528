// The event of the running script; every property goes through eventFuncCall.
function Event() {}

Event.prototype = {
  constructor: Event,
  get rc() { return eventFuncCall("getRC", 0); },
  set rc(v) { eventFuncCall("setRC", !!v); },
  get change() {
    var c = eventFuncCall("getChange", 0);
    return c === undefined || c === null ? "" : String(c);
  },
  set change(v) { eventFuncCall("setChange", v === undefined || v === null ? "" : String(v)); },
  get value() { return eventFuncCall("getValue", 0); },
  set value(v) { eventFuncCall("setValue", v === undefined || v === null ? "" : String(v)); },
  get target() { return eventFuncCall("getTarget", 0); },
  get selStart() { return eventFuncCall("getSelStart", 0); },
  get selEnd() { return eventFuncCall("getSelEnd", 0); },
  get willCommit() { return eventFuncCall("getWillCommit", 0); },
  get silenceErrors() { return eventFuncCall("getSilenceErrors", 0); }
};

var event = new Event();

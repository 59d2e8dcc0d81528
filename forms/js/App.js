// The application object and the console. Messages reach the user through showAlert only.
var app = {
  viewerType: "Reader",
  viewerVariation: "Reader",
  viewerVersion: 9,
  platform: "UNIX",
  language: "ENU",
  formsVersion: 9,
  // XFA forms are filled through their datasets only; no XFA scripting.
  isXFASupported: false,
  xfaScriptingSupported: false,
  alert: function (cMsg) {
    var message = cMsg;
    if (message !== null && typeof message === "object") message = message.cMsg;
    showAlert(message === undefined || message === null ? "" : String(message));
    return 1;
  },
  beep: function () {}
};

var console = {
  println: function (message) { consoleLog(message === undefined ? "" : String(message)); },
  clear: function () {},
  show: function () {},
  hide: function () {}
};

// Text methods on numbers work on the number's text, as field values may be numbers.
(function () {
  var names = ["charAt", "charCodeAt", "indexOf", "lastIndexOf", "match", "replace", "search", "slice",
               "split", "substr", "substring", "toLowerCase", "toUpperCase", "trim"];
  names.forEach(function (name) {
    var method = String.prototype[name];
    Object.defineProperty(Number.prototype, name, {
      value: function () { return method.apply(String(this), arguments); },
      writable: true, configurable: true
    });
  });
  Object.defineProperty(Number.prototype, "length", {
    get: function () { return String(this).length; }, configurable: true
  });
})();

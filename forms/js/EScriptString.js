// Message texts by id, from the application's string table (the id itself when untranslated).
var EScriptString = {
  get: function (id) { return getEScriptString(String(id)); },
  // The text of the id, or the English text given when the table has none.
  text: function (id, english) {
    var t = getEScriptString(String(id));
    return t === String(id) ? english : t;
  }
};

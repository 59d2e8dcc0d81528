// A field as scripts see it: its full name, and its value read and written through the ID the
// engine gives each wrapper.
function Field(name) {
  this.name = name;
}

Field.prototype = {
  constructor: Field,
  get value() { return fieldFuncCall("getValue", this.ID); },
  set value(v) { fieldFuncCall("setValue", this.ID, v === undefined || v === null ? "" : String(v)); },
  get valueAsString() {
    var v = fieldFuncCall("getValue", this.ID);
    return v === undefined || v === null ? "" : String(v);
  },
  getArray: function () { return fieldFuncCall("getArray", this.ID); }
};

// The document object: fields by their full names.
var Doc = {
  getField: function (cName) { return lookupField(String(cName)); }
};

function getField(cName) { return lookupField(String(cName)); }

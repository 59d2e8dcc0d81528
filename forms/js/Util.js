// util.printf, util.printd (dates), util.printx (masks) and util.scand.
var util = {
  printf: function () { return sprintf.apply(null, arguments); },

  __monthNames: function (index) {
    var english = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                   "October", "November", "December"];
    return EScriptString.text("IDS_MONTH_" + (index + 1), english[index]);
  },
  __dayNames: function (index) {
    var english = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
    return EScriptString.text("IDS_DAY_" + index, english[index]);
  },

  // cFormat: 0 "D:yyyymmddHHMMss", 1 "yyyy.mm.dd HH:MM:ss", 2 "m/d/yy h:MM:ss tt", or a
  // format of the tokens mmmm mmm mm m dddd ddd dd d yyyy yy HH H hh h MM M ss s tt t, with
  // "\" quoting the next character.
  printd: function (cFormat, oDate) {
    if (!(oDate instanceof Date) || isNaN(oDate.getTime())) return null;
    var presets = ["D:yyyymmddHHMMss", "yyyy.mm.dd HH:MM:ss", "m/d/yy h:MM:ss tt"];
    var format = typeof cFormat === "number" ? presets[cFormat] : String(cFormat);
    if (format === undefined) return null;
    var pad = function (n, w) { var s = String(n); while (s.length < w) s = "0" + s; return s; };
    var hours = oDate.getHours(), twelve = hours % 12 === 0 ? 12 : hours % 12;
    var am = EScriptString.text("IDS_AM", "am"), pm = EScriptString.text("IDS_PM", "pm");
    var tokens = {
      "mmmm": function () { return util.__monthNames(oDate.getMonth()); },
      "mmm": function () { return util.__monthNames(oDate.getMonth()).substring(0, 3); },
      "mm": function () { return pad(oDate.getMonth() + 1, 2); },
      "m": function () { return String(oDate.getMonth() + 1); },
      "dddd": function () { return util.__dayNames(oDate.getDay()); },
      "ddd": function () { return util.__dayNames(oDate.getDay()).substring(0, 3); },
      "dd": function () { return pad(oDate.getDate(), 2); },
      "d": function () { return String(oDate.getDate()); },
      "yyyy": function () { return pad(oDate.getFullYear(), 4); },
      "yy": function () { return pad(oDate.getFullYear() % 100, 2); },
      "HH": function () { return pad(hours, 2); },
      "H": function () { return String(hours); },
      "hh": function () { return pad(twelve, 2); },
      "h": function () { return String(twelve); },
      "MM": function () { return pad(oDate.getMinutes(), 2); },
      "M": function () { return String(oDate.getMinutes()); },
      "ss": function () { return pad(oDate.getSeconds(), 2); },
      "s": function () { return String(oDate.getSeconds()); },
      "tt": function () { return hours < 12 ? am : pm; },
      "t": function () { return (hours < 12 ? am : pm).charAt(0); }
    };
    var order = ["mmmm", "mmm", "mm", "m", "dddd", "ddd", "dd", "d", "yyyy", "yy", "HH", "H", "hh", "h",
                 "MM", "M", "ss", "s", "tt", "t"];
    var out = "";
    for (var i = 0; i < format.length;) {
      if (format.charAt(i) === "\\" && i + 1 < format.length) { out += format.charAt(i + 1); i += 2; continue; }
      var matched = false;
      for (var k = 0; k < order.length; ++k) {
        if (format.substr(i, order[k].length) === order[k]) {
          out += tokens[order[k]]();
          i += order[k].length;
          matched = true;
          break;
        }
      }
      if (!matched) { out += format.charAt(i); ++i; }
    }
    return out;
  },

  // Masks: "?" any character, "X" the next letter or digit, "A" the next letter, "9" the next
  // digit, "*" the rest, "\" a literal next character, ">" upper case, "<" lower case, "="
  // case kept; other characters are copied.
  printx: function (cFormat, cSource) {
    var format = String(cFormat), source = cSource === undefined || cSource === null ? "" : String(cSource);
    var out = "", j = 0, caseMode = "=";
    var apply = function (c) { return caseMode === ">" ? c.toUpperCase() : caseMode === "<" ? c.toLowerCase() : c; };
    var isDigit = function (c) { return c >= "0" && c <= "9"; };
    var isLetter = function (c) { return c.toLowerCase() !== c.toUpperCase(); };
    for (var i = 0; i < format.length; ++i) {
      var f = format.charAt(i);
      if (f === "\\") { if (i + 1 < format.length) out += format.charAt(++i); continue; }
      if (f === ">" || f === "<" || f === "=") { caseMode = f; continue; }
      if (f === "*") { out += apply(source.substring(j)); j = source.length; continue; }
      if (f === "?") { if (j < source.length) out += apply(source.charAt(j++)); continue; }
      if (f === "X" || f === "A" || f === "9") {
        while (j < source.length) {
          var c = source.charAt(j++);
          var ok = f === "9" ? isDigit(c) : f === "A" ? isLetter(c) : isDigit(c) || isLetter(c);
          if (ok) { out += apply(c); break; }
        }
        continue;
      }
      out += f;
    }
    return out;
  },

  scand: function (cFormat, cDate) { return AFParseDateEx(cDate, cFormat); }
};

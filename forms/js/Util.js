// util.printf, util.printd (dates), util.printx (masks) and util.scand.
var util = {
  printf: function () { return sprintf.apply(null, arguments); },

  __monthNames: function (index) {
    var english = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                   "October", "November", "December"];
    return EScriptString.text("form.month" + (index + 1), english[index]);
  },
  __dayNames: function (index) {
    var english = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
    return EScriptString.text("form.day" + index, english[index]);
  },

  // The format of a printd or scand call: a preset by number (0 to 2) or a text; undefined
  // for anything else.
  __dateFormat: function (cFormat) {
    var presets = ["D:yyyymmddHHMMss", "yyyy.mm.dd HH:MM:ss", "m/d/yy h:MM:ss tt"];
    if (typeof cFormat === "number") return presets[cFormat];
    if (typeof cFormat === "string" || cFormat instanceof String) return String(cFormat);
    return undefined;
  },

  // cFormat: 0 "D:yyyymmddHHMMss", 1 "yyyy.mm.dd HH:MM:ss", 2 "m/d/yy h:MM:ss tt", or a
  // format of the tokens mmmm mmm mm m dddd ddd dd d yyyy yy HH H hh h MM M ss s tt t, with
  // "\" quoting the next character.
  printd: function (cFormat, oDate) {
    if (!(oDate instanceof Date) || isNaN(oDate.getTime())) return null;
    var format = util.__dateFormat(cFormat);
    if (format === undefined) return null;
    // A negative number keeps its sign in front of the padded digits.
    var pad = function (n, w) {
      var s = String(Math.abs(n));
      while (s.length < w) s = "0" + s;
      return n < 0 ? "-" + s : s;
    };
    var hours = oDate.getHours(), twelve = hours % 12 === 0 ? 12 : hours % 12;
    var am = EScriptString.text("form.am", "am"), pm = EScriptString.text("form.pm", "pm");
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
      "yy": function () { return pad(oDate.getFullYear() % 100, 2); },  // -1 % 100 is -1: "-01"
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

  // A date read from cDate in the order of the parts of cFormat (a preset or a text of printd's
  // tokens): numbers in turn for years, months, days, hours, minutes and seconds (digits that
  // run together cut at each part's width), month names and am/pm where the format has them.
  // Parts the format lacks are today's date and midnight; null when the text does not fit.
  scand: function (cFormat, cDate) {
    var format = util.__dateFormat(cFormat);
    if (format === undefined || cDate === undefined || cDate === null) return null;
    var text = String(cDate);
    var tokens = ["mmmm", "mmm", "mm", "m", "dddd", "ddd", "dd", "d", "yyyy", "yy", "HH", "H", "hh", "h",
                  "MM", "M", "ss", "s", "tt", "t"];
    var parts = [], named = {};
    for (var i = 0; i < format.length;) {
      if (format.charAt(i) === "\\") { i += 2; continue; }
      var token = null;
      for (var k = 0; k < tokens.length && !token; ++k)
        if (format.substr(i, tokens[k].length) === tokens[k]) token = tokens[k];
      if (!token) { ++i; continue; }
      i += token.length;
      if (token === "mmmm" || token === "mmm" || token === "tt" || token === "t" || token === "dddd" || token === "ddd")
        named[token.charAt(0)] = true;
      else
        parts.push(token);
    }
    var lower = text.toLowerCase();
    var now = new Date();
    var value = {y: now.getFullYear(), m: now.getMonth(), d: now.getDate(), H: 0, M: 0, s: 0};
    if (named.m) {
      var month = -1;
      for (var n = 0; n < 12 && month < 0; ++n) {
        var at = lower.indexOf(util.__monthNames(n).toLowerCase().substring(0, 3));
        if (at >= 0) {
          month = n;
          var end = at + 3;
          while (end < lower.length && /[a-z]/.test(lower.charAt(end))) ++end;
          text = text.substring(0, at) + " " + text.substring(end);
          lower = text.toLowerCase();
        }
      }
      if (month < 0) return null;
      value.m = month;
    }
    var pm = null;
    if (named.t) {
      var half = lower.match(/(^|[^a-z])([ap])\.?(m\.?)?($|[^a-z])/);
      if (half) pm = half[2] === "p";
    }
    var widths = parts.map(function (p) { return p === "yyyy" ? 4 : 2; });
    var numbers = __AFSplitDigitRuns(text.match(/\d+/g) || [], widths);
    if (numbers.length < parts.length) return null;
    var twelveHour = false;
    for (var j = 0; j < parts.length; ++j) {
      var p = parts[j], v = Number(numbers[j]);
      if (p === "yyyy") value.y = v;
      else if (p === "yy") value.y = v + (v < 50 ? 2000 : 1900);
      else if (p === "mm" || p === "m") value.m = v - 1;
      else if (p === "dd" || p === "d") value.d = v;
      else if (p === "HH" || p === "H") value.H = v;
      else if (p === "hh" || p === "h") { value.H = v; twelveHour = true; }
      else if (p === "MM" || p === "M") value.M = v;
      else if (p === "ss" || p === "s") value.s = v;
    }
    if (twelveHour && pm !== null) {
      if (value.H < 1 || value.H > 12) return null;
      value.H = value.H % 12 + (pm ? 12 : 0);
    }
    if (value.m < 0 || value.m > 11 || value.d < 1 || value.H > 23 || value.M > 59 || value.s > 59) return null;
    var date = new Date(value.y, value.m, value.d, value.H, value.M, value.s);
    if (value.y >= 0 && value.y < 100) date.setFullYear(value.y);
    if (date.getMonth() !== value.m || date.getDate() !== value.d) return null;
    return date;
  }
};

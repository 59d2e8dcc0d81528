// Format, key-stroke, validate and calculate functions of form fields. They work on `event`
// and reach fields through getField, the user through app.alert.

function __AFText(id, english) { return EScriptString.text(id, english); }

function __AFFieldName() {
  var target = event.target;
  return target ? target.name : "";
}

function __AFReject(message) {
  if (message) app.alert(message);
  event.rc = false;
}

function __AFFormatMismatch() {
  return __AFText("form.badFormat", "The value does not fit the format of the field") +
         " [ " + __AFFieldName() + " ]";
}

// The value the key stroke would leave.
function AFMergeChange(e) {
  var value = e.value === undefined || e.value === null ? "" : String(e.value);
  if (e.willCommit) return value;
  var start = e.selStart >= 0 ? e.selStart : value.length;
  var end = e.selEnd >= 0 ? e.selEnd : value.length;
  return value.substring(0, start) + e.change + value.substring(end);
}

// A number from a number or a text with "." or "," as decimal point; null when it is none.
function AFMakeNumber(value) {
  if (typeof value === "number") return value;
  if (value === undefined || value === null) return null;
  var text = String(value).replace(/^\s+|\s+$/g, "").replace(",", ".");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(text)) return null;
  return Number(text);
}

// The runs of digits of a text; null when there are none.
function AFExtractNums(value) {
  if (typeof value === "number") value = String(value);
  var runs = String(value === undefined || value === null ? "" : value).match(/\d+/g);
  return runs ? runs : null;
}

// A number from a field's value: plain first, then with the style's digit separators removed.
function __AFNumberFromField(value, sepStyle) {
  var number = AFMakeNumber(value);
  if (number !== null) return number;
  var text = String(value === undefined || value === null ? "" : value);
  if (sepStyle === 2 || sepStyle === 3) text = text.replace(/\./g, "");
  else text = text.replace(/[,']/g, "");
  return AFMakeNumber(text);
}

// --- Numbers.

function AFNumber_Format(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
  if (event.value === "" || event.value === null || event.value === undefined) return;
  var number = __AFNumberFromField(event.value, sepStyle);
  if (number === null) return;
  var text = __formatMagnitude(number, nDec, sepStyle);
  var currency = strCurrency ? String(strCurrency) : "";
  if (currency) text = bCurrencyPrepend ? currency + text : text + currency;
  var negative = number < 0 && Number(text.replace(/[^0-9]/g, "")) !== 0;
  if (negative) {
    if (negStyle === 2 || negStyle === 3) text = "(" + text + ")";
    else if (negStyle !== 1) text = "-" + text;
  }
  // Styles 1 and 3 show negative numbers in red, the others in black.
  var target = event.target;
  if ((negStyle === 1 || negStyle === 3) && target) {
    var wanted = negative ? color.red : color.black;
    if (!color.equal(target.textColor, wanted)) target.textColor = wanted;
  }
  event.value = text;
}

function AFNumber_Keystroke(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
  var comma = sepStyle === 2 || sepStyle === 3;
  if (event.willCommit) {
    var value = event.value;
    if (value === "" || value === null || value === undefined) return;
    if (__AFNumberFromField(value, sepStyle) === null) __AFReject(__AFFormatMismatch());
    return;
  }
  var merged = AFMergeChange(event);
  var partial = comma ? /^[+-]?[0-9.]*,?\d*$/ : /^[+-]?[0-9,']*\.?\d*$/;
  if (!partial.test(merged)) __AFReject(null);
}

function AFPercent_Format(nDec, sepStyle, bPercentPrepend) {
  if (event.value === "" || event.value === null || event.value === undefined) return;
  var number = __AFNumberFromField(event.value, sepStyle);
  if (number === null) return;
  var text = __formatMagnitude(number * 100, nDec, sepStyle);
  if (number < 0 && Number(text.replace(/[^0-9]/g, "")) !== 0) text = "-" + text;
  event.value = bPercentPrepend ? "%" + text : text + "%";
}

function AFPercent_Keystroke(nDec, sepStyle) { AFNumber_Keystroke(nDec, sepStyle, 0, 0, "", true); }

// --- Dates and times.

var __AFDateFormats = ["m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mmm-yy", "yy-mm-dd", "mmm-yy",
                       "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"];
var __AFTimeFormats = ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"];

// The digit runs of a text, a run longer than the part it stands for cut into the widths the
// parts take in turn ("20240131" for yyyy, mm, dd), while runs are fewer than parts.
function __AFSplitDigitRuns(runs, widths) {
  var out = [];
  for (var i = 0, part = 0; i < runs.length; ++i) {
    var run = runs[i];
    while (part < widths.length && run.length > widths[part] && out.length + (runs.length - i) < widths.length) {
      out.push(run.substring(0, widths[part]));
      run = run.substring(widths[part]);
      ++part;
    }
    out.push(run);
    ++part;
  }
  return out;
}

// A date read from a text in the order of a date format (the order of its y, m and d), with
// month names, and a time (h:MM[:ss] [am|pm]); null when the text holds no valid date.
function AFParseDateEx(cString, cOrder) {
  var text = String(cString === undefined || cString === null ? "" : cString);
  var format = String(cOrder === undefined || cOrder === null ? "" : cOrder);
  if (text.replace(/\s/g, "") === "") return null;
  var hours = 0, minutes = 0, seconds = 0;
  var time = text.match(/(\d{1,2})\s*:\s*(\d{1,2})(?:\s*:\s*(\d{1,2}))?(?:\s*([aApP])\.?[mM]?\.?)?/);
  if (time) {
    hours = Number(time[1]); minutes = Number(time[2]); seconds = time[3] ? Number(time[3]) : 0;
    if (time[4]) {
      if (hours < 1 || hours > 12) return null;
      var pm = time[4].toLowerCase() === "p";
      hours = hours % 12 + (pm ? 12 : 0);
    }
    if (hours > 23 || minutes > 59 || seconds > 59) return null;
    text = text.replace(time[0], " ");
  }
  var hasDate = /[ymd]/.test(format.replace(/\\./g, ""));
  var now = new Date();
  if (!hasDate) return time ? new Date(now.getFullYear(), now.getMonth(), now.getDate(), hours, minutes, seconds) : null;

  var month = -1;
  var lower = text.toLowerCase();
  for (var k = 0; k < 12 && month < 0; ++k) {
    var name = util.__monthNames(k).toLowerCase();
    var at = lower.indexOf(name.substring(0, 3));
    if (at >= 0) {
      month = k;
      var end = at + 3;
      while (end < lower.length && /[a-z]/.test(lower.charAt(end))) ++end;
      text = text.substring(0, at) + " " + text.substring(end);
    }
  }
  // The order of year, month and day in the format, with the digits each takes when digits
  // run together ("yyyymmdd"); day names (ddd, dddd) are not days.
  var order = [], widths = {};
  var stripped = format.replace(/\\./g, "");
  for (var i = 0; i < stripped.length;) {
    var c = stripped.charAt(i), run = 1;
    while (stripped.charAt(i + run) === c) ++run;
    i += run;
    if (c === "d" && run >= 3) continue;
    if ((c === "y" || c === "m" || c === "d") && order.indexOf(c) < 0) {
      order.push(c);
      widths[c] = c === "y" ? (run >= 4 ? 4 : 2) : 2;
    }
  }
  if (month >= 0) order = order.filter(function (p) { return p !== "m"; });
  var numbers = __AFSplitDigitRuns(text.match(/\d+/g) || [], order.map(function (p) { return widths[p]; }));
  var year = now.getFullYear(), day = 1, found = {};
  if (numbers.length < order.length) {
    // A missing year is this year's; other missing parts make no date.
    if (numbers.length === order.length - 1 && order.indexOf("y") >= 0) order = order.filter(function (p) { return p !== "y"; });
    else return null;
  }
  for (var j = 0; j < order.length; ++j) found[order[j]] = numbers[j];
  if (found.y !== undefined) {
    year = Number(found.y);
    if (found.y.length <= 2) year += year < 50 ? 2000 : 1900;
  }
  if (found.m !== undefined) month = Number(found.m) - 1;
  if (found.d !== undefined) day = Number(found.d);
  if (month < 0 || month > 11 || day < 1) return null;
  var date = new Date(year, month, day, hours, minutes, seconds);
  if (date.getMonth() !== month || date.getDate() !== day) return null;
  return date;
}

function AFDate_FormatEx(cFormat) {
  if (event.value === "" || event.value === null || event.value === undefined) return;
  var date = AFParseDateEx(event.value, cFormat);
  if (date) event.value = util.printd(cFormat, date);
}

function AFDate_Format(pdf) { AFDate_FormatEx(__AFDateFormats[pdf] || __AFDateFormats[0]); }

function AFDate_KeystrokeEx(cFormat) {
  if (!event.willCommit) return;
  if (event.value === "" || event.value === null || event.value === undefined) return;
  if (!AFParseDateEx(event.value, cFormat)) {
    __AFReject(__AFText("form.noSuchDate", "No such date or time. The field") +
               " [ " + __AFFieldName() + " ] " + __AFText("form.expectsFormat", "expects the format") + " " + cFormat);
  }
}

function AFDate_Keystroke(pdf) { AFDate_KeystrokeEx(__AFDateFormats[pdf] || __AFDateFormats[0]); }
function AFTime_FormatEx(cFormat) { AFDate_FormatEx(cFormat); }
function AFTime_Format(ptf) { AFDate_FormatEx(__AFTimeFormats[ptf] || __AFTimeFormats[0]); }
function AFTime_KeystrokeEx(cFormat) { AFDate_KeystrokeEx(cFormat); }
function AFTime_Keystroke(ptf) { AFDate_KeystrokeEx(__AFTimeFormats[ptf] || __AFTimeFormats[0]); }

// --- Special formats: 0 zip code, 1 zip + 4, 2 phone number, 3 social security number.

function __AFDigits(value) { return String(value === undefined || value === null ? "" : value).replace(/[^0-9]/g, ""); }

function AFSpecial_Format(psf) {
  if (event.value === "" || event.value === null || event.value === undefined) return;
  var digits = __AFDigits(event.value);
  var masks = ["99999", "99999-9999", digits.length >= 10 ? "(999) 999-9999" : "999-9999", "999-99-9999"];
  if (masks[psf] === undefined) return;
  event.value = util.printx(masks[psf], digits);
}

function AFSpecial_Keystroke(psf) {
  var lengths = [[5], [9], [7, 10], [9]][psf];
  if (!lengths) return;
  var value = event.willCommit ? String(event.value) : AFMergeChange(event);
  if (!/^[0-9 ()+.\-]*$/.test(value)) { __AFReject(event.willCommit ? __AFFormatMismatch() : null); return; }
  var count = __AFDigits(value).length;
  if (event.willCommit) {
    if (value !== "" && lengths.indexOf(count) < 0) __AFReject(__AFFormatMismatch());
  } else if (count > lengths[lengths.length - 1]) {
    __AFReject(null);
  }
}

// Masks: "9" a digit, "A" a letter, "O" a letter or digit, "X" any character, others as they are.
function AFSpecial_KeystrokeEx(cMask) {
  var mask = String(cMask === undefined || cMask === null ? "" : cMask);
  if (!mask) return;
  var value = event.willCommit ? String(event.value) : AFMergeChange(event);
  if (event.willCommit && value === "") return;
  var fits = function (c, m) {
    if (m === "9") return c >= "0" && c <= "9";
    if (m === "A") return c.toLowerCase() !== c.toUpperCase();
    if (m === "O") return (c >= "0" && c <= "9") || c.toLowerCase() !== c.toUpperCase();
    if (m === "X") return true;
    return c === m;
  };
  var ok = value.length <= mask.length;
  for (var i = 0; ok && i < value.length; ++i) ok = fits(value.charAt(i), mask.charAt(i));
  if (event.willCommit && value.length !== mask.length) ok = false;
  if (!ok) __AFReject(event.willCommit ? __AFFormatMismatch() : null);
}

// --- Calculation and range.

// cFunction: "SUM", "AVG", "PRD", "MIN" or "MAX" over the fields named (an array or a text
// of names separated by commas); a field with kids counts each kid.
function AFSimple_Calculate(cFunction, cFields) {
  var names = typeof cFields === "string" ? cFields.split(",") : cFields;
  var values = [];
  for (var i = 0; names && i < names.length; ++i) {
    var field = getField(String(names[i]).replace(/^\s+|\s+$/g, ""));
    if (!field) continue;
    var parts = field.getArray();
    for (var j = 0; j < parts.length; ++j) {
      var n = AFMakeNumber(parts[j].value);
      values.push(n === null ? 0 : n);
    }
  }
  var result = 0;
  switch (String(cFunction).toUpperCase()) {
    case "SUM": values.forEach(function (v) { result += v; }); break;
    case "PRD": result = values.length ? 1 : 0; values.forEach(function (v) { result *= v; }); break;
    case "AVG": values.forEach(function (v) { result += v; }); result = values.length ? result / values.length : 0; break;
    case "MIN": result = values.length ? Math.min.apply(null, values) : 0; break;
    case "MAX": result = values.length ? Math.max.apply(null, values) : 0; break;
    default: return;
  }
  event.value = result;
}

function AFRange_Validate(bGreaterThan, nGreaterThan, bLessThan, nLessThan) {
  if (event.value === "" || event.value === null || event.value === undefined) return;
  var number = AFMakeNumber(event.value);
  if (number === null) return;
  var low = bGreaterThan && number < nGreaterThan, high = bLessThan && number > nLessThan;
  if (!low && !high) return;
  var message;
  if (bGreaterThan && bLessThan)
    message = __AFText("form.rangeBoth", "The value must lie from %s to %s.");
  else if (bGreaterThan)
    message = __AFText("form.rangeLow", "The value must be %s or more.");
  else
    message = __AFText("form.rangeHigh", "The value must be %s or less.");
  var args = bGreaterThan && bLessThan ? [nGreaterThan, nLessThan] : [bGreaterThan ? nGreaterThan : nLessThan];
  __AFReject(sprintf.apply(null, [message].concat(args)));
}

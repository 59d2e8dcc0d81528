// C-style formatting: %[flags][width][.precision]conversion with the conversions d, i, f, s,
// x, X and %, and the flags -, +, space, 0, # and ",n" (digit separators, n from 0 to 4:
// 0 "1,234.56", 1 "1234.56", 2 "1.234,56", 3 "1234,56", 4 "1'234.56").
var __separatorStyles = [[",", "."], ["", "."], [".", ","], ["", ","], ["'", "."]];

function __groupDigits(digits, separator) {
  if (!separator) return digits;
  var out = "";
  for (var i = 0; i < digits.length; ++i) {
    if (i > 0 && (digits.length - i) % 3 === 0) out += separator;
    out += digits.charAt(i);
  }
  return out;
}

// |number| with nDec decimals in a separator style; the sign is the caller's.
function __formatMagnitude(number, nDec, sepStyle) {
  var style = __separatorStyles[sepStyle] || __separatorStyles[0];
  var decimals = Math.max(0, Math.min(20, Math.floor(Number(nDec) || 0)));
  var text = Math.abs(number).toFixed(decimals);
  var point = text.indexOf(".");
  var whole = point < 0 ? text : text.substring(0, point);
  var fraction = point < 0 ? "" : text.substring(point + 1);
  return __groupDigits(whole, style[0]) + (fraction ? style[1] + fraction : "");
}

function sprintf(format) {
  var args = arguments, next = 1;
  var pattern = /%([-+ 0#]*)(,[0-4])?([-+ 0#]*)(\d+)?(?:\.(\d+))?([difsxX%])/g;
  return String(format).replace(pattern, function (all, flags1, comma, flags2, width, precision, conversion) {
    if (conversion === "%") return "%";
    var flags = flags1 + flags2;
    var value = args[next++];
    var text, negative = false;
    if (conversion === "s") {
      text = value === undefined ? "" : String(value);
      if (precision !== undefined) text = text.substring(0, Number(precision));
    } else {
      var number = Number(value);
      if (!isFinite(number)) number = 0;
      negative = number < 0;
      // An integer's precision is its least number of digits, and then "0" pads nothing.
      var integer = conversion !== "f";
      var padDigits = function (digits) {
        if (precision === undefined) return digits;
        while (digits.length < Math.min(Number(precision), 512)) digits = "0" + digits;
        return digits;
      };
      if (conversion === "x" || conversion === "X") {
        text = padDigits(Math.abs(Math.trunc(number)).toString(16));
        if (conversion === "X") text = text.toUpperCase();
        if (flags.indexOf("#") >= 0 && Number(number) !== 0) text = "0x" + text;
      } else if (integer) {
        var style = __separatorStyles[comma ? Number(comma.charAt(1)) : 1];
        text = __groupDigits(padDigits(Math.abs(Math.trunc(number)).toFixed(0)), style[0]);
      } else {
        var decimals = precision === undefined ? 6 : Number(precision);
        text = __formatMagnitude(Math.abs(number), decimals, comma ? Number(comma.charAt(1)) : 1);
        if (decimals === 0 && flags.indexOf("#") >= 0) text += ".";
      }
      var sign = negative ? "-" : flags.indexOf("+") >= 0 ? "+" : flags.indexOf(" ") >= 0 ? " " : "";
      if (width !== undefined && flags.indexOf("0") >= 0 && flags.indexOf("-") < 0 && !(integer && precision !== undefined)) {
        while (sign.length + text.length < Number(width)) text = "0" + text;
      }
      text = sign + text;
    }
    if (width !== undefined) {
      while (text.length < Number(width)) text = flags.indexOf("-") >= 0 ? text + " " : " " + text;
    }
    return text;
  });
}

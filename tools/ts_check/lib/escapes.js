'use strict';

// Whether the raw text of a template piece holds an escape that has no cooked
// value: \0 before a digit, \1 to \9, or a malformed \x or \u escape.
function hasInvalidEscape(raw) {
  const hex = (c) => /[0-9a-fA-F]/.test(c || '');
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] !== '\\') continue;
    const c = raw[i + 1];
    if (c === undefined) return true;
    if (c >= '1' && c <= '9') return true;
    if (c === '0' && raw[i + 2] >= '0' && raw[i + 2] <= '9') return true;
    if (c === 'x' && !(hex(raw[i + 2]) && hex(raw[i + 3]))) return true;
    if (c === 'u') {
      if (raw[i + 2] === '{') {
        const close = raw.indexOf('}', i + 3);
        const digits = close < 0 ? '' : raw.slice(i + 3, close);
        if (!/^[0-9a-fA-F]+$/.test(digits) || parseInt(digits, 16) > 0x10ffff) return true;
      } else if (!(hex(raw[i + 2]) && hex(raw[i + 3]) && hex(raw[i + 4]) && hex(raw[i + 5]))) return true;
    }
    i++; // the escaped character
  }
  return false;
}

module.exports = { hasInvalidEscape };

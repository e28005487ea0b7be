'use strict';
// Node-by-node comparison of our parser's tree with typescript-estree's.
// Compared: the node type, the byte range, every child node (all keys whose
// values are nodes or lists of nodes) and the scalar fields listed below, which
// are the ones the front end reads. Other scalar fields, tokens, comments and
// locations are ignored. A field one side leaves out counts as null / false /
// empty, so a dumper need not print estree's default values.

const SCALAR_KEYS = [
  'name',
  'operator',
  'value',
  'raw',
  'bigint',
  'regex',
  'kind',
  'computed',
  'static',
  'async',
  'generator',
  'expression',
  'optional',
  'declare',
  'abstract',
  'accessibility',
  'readonly',
  'definite',
  'override',
  'method',
  'shorthand',
  'exportKind',
  'importKind',
  'prefix',
  'delegate',
  'await',
  'const',
  'global',
  'in',
  'out',
  'asserts',
  'tail',
  'directive',
  'selfClosing',
  'phase',
];
const SCALAR_SET = new Set(SCALAR_KEYS);
const IGNORED = new Set(['type', 'range', 'loc', 'parent', 'tokens', 'comments', 'sourceType', 'hashbang']);

function isNode(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v) && typeof v.type === 'string';
}

function isEmpty(v) {
  return v === undefined || v === null || v === false || (Array.isArray(v) && v.length === 0);
}

// JSON has no Infinity or NaN: the reference writes them as text, a C++ dumper
// as null or as the same text.
function nonFinite(v) {
  return v === 'Infinity' || v === '-Infinity' || v === 'NaN';
}

function scalarEqual(o, r) {
  if (isEmpty(o) && isEmpty(r)) return true;
  if (typeof o === 'number' && typeof r === 'number') return o === r || (Number.isNaN(o) && Number.isNaN(r));
  if (nonFinite(r) && (o === null || o === undefined || o === r)) return true;
  if (o !== null && r !== null && typeof o === 'object' && typeof r === 'object' && !Array.isArray(o)) {
    const keys = new Set([...Object.keys(o), ...Object.keys(r)]);
    for (const k of keys) if (!scalarEqual(o[k], r[k])) return false;
    return true;
  }
  return o === r;
}

function show(v) {
  if (v === undefined) return '(absent)';
  if (isNode(v)) return v.type;
  if (Array.isArray(v) && v.some(isNode)) return `[${v.length} nodes]`;
  const s = JSON.stringify(v);
  return s.length > 80 ? s.slice(0, 77) + '...' : s;
}

function diff(path, ours, ref, category) {
  return { path, ours: show(ours), ref: show(ref), category };
}

// The first difference in document order, or null when the trees agree.
function compareNode(o, r, path, ctx) {
  if (!isNode(o)) return diff(path, o, r, `child ${ctx}: ours not a node`);
  if (o.type !== r.type) return diff(path + '.type', o.type, r.type, `type at ${ctx}: ours ${o.type} vs ref ${r.type}`);
  const or = o.range || [];
  const rr = r.range;
  if (or[0] !== rr[0] || or[1] !== rr[1]) {
    const which = or[0] !== rr[0] ? (or[1] !== rr[1] ? 'start+end' : 'start') : 'end';
    return diff(path + '.range', o.range, rr, `range ${r.type} (${which})`);
  }
  for (const key of SCALAR_KEYS) {
    // A regular expression's or big integer's value has no JSON form: the
    // regex and bigint fields carry it.
    if (key === 'value' && (r.regex || r.bigint !== undefined)) continue;
    const ov = o[key];
    const rv = r[key];
    if (isNode(rv) || isNode(ov) || Array.isArray(rv)) continue; // a child, compared below
    if (!scalarEqual(ov, rv)) return diff(`${path}.${key}`, ov, rv, `field ${r.type}.${key}`);
  }
  const keys = Object.keys(r).filter((k) => !IGNORED.has(k));
  for (const k of Object.keys(o)) if (!IGNORED.has(k) && !(k in r)) keys.push(k);
  for (const key of keys) {
    const ov = o[key];
    const rv = r[key];
    const rIsChild = isNode(rv) || Array.isArray(rv);
    const oIsChild = isNode(ov) || Array.isArray(ov);
    if (!rIsChild && !oIsChild) continue; // a scalar: compared above or ignored
    const where = `${r.type}.${key}`;
    if (isEmpty(ov) && isEmpty(rv)) continue;
    if (isEmpty(ov)) return diff(`${path}.${key}`, ov, rv, `child ${where}: ours missing`);
    if (isEmpty(rv)) return diff(`${path}.${key}`, ov, rv, `child ${where}: ours extra`);
    if (Array.isArray(rv) !== Array.isArray(ov)) return diff(`${path}.${key}`, ov, rv, `child ${where}: list vs node`);
    if (Array.isArray(rv)) {
      const n = Math.min(ov.length, rv.length);
      for (let i = 0; i < n; i++) {
        const d = compareSlot(ov[i], rv[i], `${path}.${key}[${i}]`, where);
        if (d) return d;
      }
      if (ov.length !== rv.length) return diff(`${path}.${key}`, ov, rv, `length ${where}`);
    } else {
      const d = compareNode(ov, rv, `${path}.${key}`, where);
      if (d) return d;
    }
  }
  return null;
}

function compareSlot(o, r, path, ctx) {
  if (r === null || r === undefined) {
    if (o === null || o === undefined) return null;
    return diff(path, o, r, `child ${ctx}: ours has a node where ref has a hole`);
  }
  if (o === null || o === undefined) return diff(path, o, r, `child ${ctx}: ours has a hole`);
  return compareNode(o, r, path, ctx);
}

function compareTrees(ours, ref) {
  return compareNode(ours, ref, '$', 'root');
}

module.exports = { compareTrees, SCALAR_KEYS, SCALAR_SET };

'use strict';
// The reference cluster_canonical of a definition: the plain canonical text of
// the first statement of its re-parsed text, or the text itself when the
// re-parse fails or holds no statement. Three mended points: a method prints as
// its own Method node (its text re-parsed inside a class body), a
// function-valued declarator after the first prints from its own declarator,
// and texts from .tsx files are re-parsed with JSX.

const { estree } = require('./reference');
const { Printer } = require('./canon');

// typescript-estree refuses exactly the texts with a parse diagnostic.
function reparse(text, jsx) {
  try {
    return estree.parse(text, { range: true, loc: false, tokens: false, comment: false, jsx, allowInvalidAST: true });
  } catch (_) {
    return null;
  }
}

function canonicalizeText(text, jsx) {
  const ast = reparse(text, jsx);
  if (!ast || ast.body.length === 0) return text;
  return new Printer(text).topStatement(ast.body[0]);
}

function methodCanonical(text, jsx) {
  const wrapped = `class _ {\n${text}\n}`;
  const ast = reparse(wrapped, jsx);
  if (!ast || ast.body.length !== 1 || ast.body[0].type !== 'ClassDeclaration' || ast.body[0].body.body.length === 0) {
    return text;
  }
  return new Printer(wrapped).classElement(ast.body[0].body.body[0]);
}

// def: a reference definition of lib/defs.js; file: its path (for JSX).
function clusterCanonical(def, file) {
  if (def.kind === 'constants' || def.kind === 'type-aliases') return null;
  const jsx = file.endsWith('.tsx');
  if (def.method) return methodCanonical(def.text, jsx);
  if (def.reparse) return canonicalizeText(def.reparse, jsx);
  return canonicalizeText(def.text, jsx);
}

module.exports = { clusterCanonical, canonicalizeText, reparse };

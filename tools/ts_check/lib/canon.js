'use strict';
// Reference canonical printer, plain mode (no name is replaced), over
// typescript-estree trees: a second, independent reading of the canonical text
// rules, to compare byte for byte with our front end's cluster_canonical.
// typescript-estree drops parenthesised types from its trees; the text around
// a type tells them apart again (see parenthesised()).

const { hasInvalidEscape } = require('./escapes');

// ------------------------------------------------------------ text pieces

function node(label, children) {
  return `${label}(${children.join(', ')})`;
}

function quote(s) {
  let out = "'";
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (c === 0x09) out += '\\t';
    else if (c === 0x0a) out += '\\n';
    else if (c === 0x0d) out += '\\r';
    else if (c === 0x27) out += "\\'";
    else if (c === 0x5c) out += '\\\\';
    else if (c < 0x20) out += '\\x' + c.toString(16).padStart(2, '0');
    else out += ch;
  }
  return out + "'";
}

// Shortest round-trip digits (JavaScript's own), written without an exponent.
function number(v) {
  if (Number.isNaN(v)) return 'NaN';
  if (v === Infinity) return 'Infinity';
  if (v === -Infinity) return '-Infinity';
  let s = String(v);
  let sign = '';
  if (s.startsWith('-')) {
    sign = '-';
    s = s.slice(1);
  }
  const m = /^(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(s);
  if (!m) return sign + s;
  const digits = m[1] + (m[2] || '');
  const exp = Number(m[3]) + m[1].length; // position of the decimal point
  if (exp <= 0) return `${sign}0.${'0'.repeat(-exp)}${digits}`;
  if (exp >= digits.length) return sign + digits + '0'.repeat(exp - digits.length);
  return `${sign}${digits.slice(0, exp)}.${digits.slice(exp)}`;
}

const ASSIGN_OPS = {
  '=': 'Assign',
  '+=': 'Addition',
  '-=': 'Subtraction',
  '*=': 'Multiplication',
  '/=': 'Division',
  '%=': 'Remainder',
  '**=': 'Exponential',
  '<<=': 'ShiftLeft',
  '>>=': 'ShiftRight',
  '>>>=': 'ShiftRightZeroFill',
  '|=': 'BitwiseOR',
  '^=': 'BitwiseXOR',
  '&=': 'BitwiseAnd',
  '||=': 'LogicalOr',
  '&&=': 'LogicalAnd',
  '??=': 'LogicalNullish',
};
const BINARY_OPS = {
  '==': 'Equality',
  '!=': 'Inequality',
  '===': 'StrictEquality',
  '!==': 'StrictInequality',
  '<': 'LessThan',
  '<=': 'LessEqualThan',
  '>': 'GreaterThan',
  '>=': 'GreaterEqualThan',
  '+': 'Addition',
  '-': 'Subtraction',
  '*': 'Multiplication',
  '/': 'Division',
  '%': 'Remainder',
  '**': 'Exponential',
  '<<': 'ShiftLeft',
  '>>': 'ShiftRight',
  '>>>': 'ShiftRightZeroFill',
  '|': 'BitwiseOR',
  '^': 'BitwiseXOR',
  '&': 'BitwiseAnd',
  in: 'In',
  instanceof: 'Instanceof',
};
const LOGICAL_OPS = { '||': 'Or', '&&': 'And', '??': 'Coalesce' };
const UNARY_OPS = {
  '+': 'UnaryPlus',
  '-': 'UnaryNegation',
  '!': 'LogicalNot',
  '~': 'BitwiseNot',
  typeof: 'Typeof',
  void: 'Void',
  delete: 'Delete',
};

const TYPE_KEYWORDS = {
  TSAnyKeyword: 'any',
  TSBigIntKeyword: 'bigint',
  TSBooleanKeyword: 'boolean',
  TSNeverKeyword: 'never',
  TSNullKeyword: 'null',
  TSNumberKeyword: 'number',
  TSObjectKeyword: 'object',
  TSStringKeyword: 'string',
  TSSymbolKeyword: 'symbol',
  TSThisType: 'this',
  TSUndefinedKeyword: 'undefined',
  TSUnknownKeyword: 'unknown',
  TSVoidKeyword: 'void',
};
// Kind numbers of the types that print as a fallback leaf.
const TYPE_KIND_NUMBERS = {
  TSIntrinsicKeyword: 3,
  TSConditionalType: 15,
  TSConstructorType: 16,
  TSFunctionType: 17,
  TSImportType: 18,
  TSIndexedAccessType: 19,
  TSInferType: 20,
  TSMappedType: 23,
  TSNamedTupleMember: 24,
  TSTemplateLiteralType: 26,
  TSTupleType: 27,
  TSTypeLiteral: 28,
  TSTypeOperator: 29,
  TSTypePredicate: 30,
  TSTypeQuery: 31,
  TSJSDocNullableType: 35,
  TSJSDocNonNullableType: 36,
  TSJSDocUnknownType: 37,
};
const PARENTHESISED_TYPE = 34;

const SIMPLE_TARGETS = new Set([
  'Identifier',
  'MemberExpression',
  'TSAsExpression',
  'TSSatisfiesExpression',
  'TSNonNullExpression',
  'TSTypeAssertion',
]);

// ------------------------------------------------------------ the printer

class Printer {
  constructor(text) {
    this.text = text; // the parsed text, for parenthesised types
  }

  name(n) {
    return n; // plain mode: every name as written
  }

  // ---- statements

  topStatement(s) {
    switch (s.type) {
      case 'FunctionDeclaration':
      case 'TSDeclareFunction':
        return this.func(s);
      case 'ClassDeclaration':
        return this.klass(s);
      case 'ExportDefaultDeclaration': {
        const d = s.declaration;
        if (d.type === 'FunctionDeclaration' || d.type === 'TSDeclareFunction') return this.func(d);
        if (d.type === 'ClassDeclaration') return this.klass(d);
        return this.stmt(s);
      }
      case 'ExportNamedDeclaration':
        if (s.declaration) return this.declaration(s.declaration);
        return this.stmt(s);
      default:
        return this.stmt(s);
    }
  }

  declaration(d) {
    switch (d.type) {
      case 'VariableDeclaration':
        return this.varDecl(d);
      case 'FunctionDeclaration':
      case 'TSDeclareFunction':
        return this.func(d);
      case 'ClassDeclaration':
        return this.klass(d);
      case 'TSTypeAliasDeclaration':
        return this.typeAlias(d);
      case 'TSInterfaceDeclaration':
        return this.iface(d);
      case 'TSEnumDeclaration':
        return node('TSEnum', [quote(this.name(d.id.name))]);
      case 'TSModuleDeclaration':
        return d.kind === 'global' ? 'TSGlobal()' : 'TSModule()';
      case 'TSImportEqualsDeclaration':
        return 'TSImportEquals()';
      default:
        return this.stmt(d);
    }
  }

  block(stmts) {
    return node('Block', [stmts.map((s) => this.stmt(s)).join(', ')]);
  }

  // Statements of a function body, without its directive prologue.
  body(stmts) {
    let i = 0;
    while (i < stmts.length && stmts[i].type === 'ExpressionStatement' && typeof stmts[i].directive === 'string') i++;
    return this.block(stmts.slice(i));
  }

  stmt(s) {
    const e = (x) => (x ? this.expr(x) : '');
    switch (s.type) {
      case 'BlockStatement':
        return this.block(s.body);
      case 'BreakStatement':
        return s.label ? node('Break', [quote(s.label.name)]) : 'Break()';
      case 'ContinueStatement':
        return s.label ? node('Continue', [quote(s.label.name)]) : 'Continue()';
      case 'DebuggerStatement':
        return 'Debugger()';
      case 'DoWhileStatement':
        return node('DoWhile', [this.stmt(s.body), this.expr(s.test)]);
      case 'EmptyStatement':
        return 'Empty()';
      case 'ExpressionStatement':
        return node('Expr', [this.expr(s.expression)]);
      case 'ForInStatement':
        return node('ForIn', [this.forLeft(s.left), this.expr(s.right), this.stmt(s.body)]);
      case 'ForOfStatement':
        return node(s.await ? 'ForAwaitOf' : 'ForOf', [this.forLeft(s.left), this.expr(s.right), this.stmt(s.body)]);
      case 'ForStatement': {
        let init = '';
        if (s.init) init = s.init.type === 'VariableDeclaration' ? this.varDecl(s.init) : this.expr(s.init);
        return node('For', [init, e(s.test), e(s.update), this.stmt(s.body)]);
      }
      case 'IfStatement':
        return node('If', [this.expr(s.test), this.stmt(s.consequent), s.alternate ? this.stmt(s.alternate) : '']);
      case 'LabeledStatement':
        return node('Label', [quote(s.label.name), this.stmt(s.body)]);
      case 'ReturnStatement':
        return node('Return', [e(s.argument)]);
      case 'SwitchStatement':
        return node('Switch', [this.expr(s.discriminant), s.cases.map((c) => this.switchCase(c)).join(', ')]);
      case 'ThrowStatement':
        return node('Throw', [this.expr(s.argument)]);
      case 'TryStatement': {
        let handler = '';
        if (s.handler) handler = node('Catch', [s.handler.param ? this.binding(s.handler.param) : '', this.block(s.handler.body.body)]);
        return node('Try', [this.block(s.block.body), handler, s.finalizer ? this.block(s.finalizer.body) : '']);
      }
      case 'WhileStatement':
        return node('While', [this.expr(s.test), this.stmt(s.body)]);
      case 'WithStatement':
        return node('With', [this.expr(s.object), this.stmt(s.body)]);
      case 'VariableDeclaration':
        return this.varDecl(s);
      case 'FunctionDeclaration':
      case 'TSDeclareFunction':
        return this.func(s);
      case 'ClassDeclaration':
        return this.klass(s);
      case 'TSTypeAliasDeclaration':
        return this.typeAlias(s);
      case 'TSInterfaceDeclaration':
        return this.iface(s);
      case 'TSEnumDeclaration':
      case 'TSModuleDeclaration':
      case 'TSImportEqualsDeclaration':
        return this.declaration(s);
      case 'ImportDeclaration':
        return 'Import()';
      case 'ExportAllDeclaration':
        return 'ExportAll()';
      case 'ExportDefaultDeclaration': {
        const d = s.declaration;
        if (d.type === 'FunctionDeclaration' || d.type === 'TSDeclareFunction') return node('ExportDefault', [this.func(d)]);
        if (d.type === 'ClassDeclaration') return node('ExportDefault', [this.klass(d)]);
        if (d.type === 'TSInterfaceDeclaration') return node('ExportDefault', ['Unknown_ExportDefault()']);
        return node('ExportDefault', [this.expr(d)]);
      }
      case 'ExportNamedDeclaration':
        return s.declaration ? node('ExportNamed', [this.declaration(s.declaration)]) : 'ExportNamed()';
      case 'TSExportAssignment':
        return 'TSExportAssign()';
      case 'TSNamespaceExportDeclaration':
        return 'TSNamespaceExport()';
      default:
        return `Unknown_Stmt_${s.type}()`;
    }
  }

  forLeft(l) {
    if (l.type === 'VariableDeclaration') return this.varDecl(l);
    return this.assignTarget(l);
  }

  switchCase(c) {
    return node('Case', [c.test ? this.expr(c.test) : '', this.block(c.consequent)]);
  }

  varDecl(d) {
    const kind = d.kind === 'await using' ? 'await-using' : d.kind;
    const decls = d.declarations.map((x) => node('Decl', [this.binding(x.id), x.init ? this.expr(x.init) : '']));
    return node('Var', [quote(kind), `[${decls.join(', ')}]`]);
  }

  typeAlias(d) {
    return node('TSTypeAlias', [quote(this.name(d.id.name)), this.type(d.typeAnnotation)]);
  }

  // ---- expressions

  expr(x) {
    switch (x.type) {
      case 'Literal':
        return this.literal(x);
      case 'TemplateLiteral':
        return this.template(x);
      case 'Identifier':
        return node('Id', [quote(this.name(x.name))]);
      case 'MetaProperty':
        return node('Meta', [quote(x.meta.name), quote(x.property.name)]);
      case 'Super':
        return 'Super()';
      case 'ArrayExpression':
        return node('Arr', [x.elements.map((el) => this.arrayElement(el)).join(', ')]);
      case 'ArrowFunctionExpression': {
        const body = x.expression ? node('Block', [node('Expr', [this.expr(x.body)])]) : this.body(x.body.body);
        return node('Arrow', [this.params(x.params), body, `async=${x.async} gen=false expr=${x.expression}`]);
      }
      case 'AssignmentExpression':
        return node('Assign', [quote(ASSIGN_OPS[x.operator]), this.assignTarget(x.left), this.expr(x.right)]);
      case 'AwaitExpression':
        return node('Await', [this.expr(x.argument)]);
      case 'BinaryExpression':
        if (x.left.type === 'PrivateIdentifier') return node('PrivateIn', [quote('#' + x.left.name), this.expr(x.right)]);
        return node('Bin', [this.expr(x.left), quote(BINARY_OPS[x.operator]), this.expr(x.right)]);
      case 'CallExpression':
        return node('Call', [this.expr(x.callee), quote(x.optional ? 'opt' : ''), this.args(x.arguments)]);
      case 'ChainExpression':
        return node('Chain', [this.chainElement(x.expression)]);
      case 'ClassExpression':
        return this.klass(x);
      case 'ConditionalExpression':
        return node('Cond', [this.expr(x.test), this.expr(x.consequent), this.expr(x.alternate)]);
      case 'FunctionExpression':
        return this.func(x);
      case 'ImportExpression':
        return node('ImportExpr', [this.expr(x.source)]);
      case 'LogicalExpression':
        return node('Logic', [this.expr(x.left), quote(LOGICAL_OPS[x.operator]), this.expr(x.right)]);
      case 'NewExpression':
        return node('New', [this.expr(x.callee), this.args(x.arguments)]);
      case 'ObjectExpression':
        return node('Obj', [x.properties.map((p) => this.objectProperty(p)).join(', ')]);
      case 'SequenceExpression':
        return node('Seq', [x.expressions.map((e) => this.expr(e)).join(', ')]);
      case 'TaggedTemplateExpression':
        return node('TaggedTpl', [this.expr(x.tag), this.template(x.quasi)]);
      case 'ThisExpression':
        return 'This()';
      case 'UnaryExpression':
        return node('Unary', [quote(UNARY_OPS[x.operator]), this.expr(x.argument)]);
      case 'UpdateExpression':
        return node('Update', [
          quote(x.operator === '++' ? 'Increment' : 'Decrement'),
          quote(x.prefix ? 'pre' : 'post'),
          this.simpleTarget(x.argument),
        ]);
      case 'YieldExpression':
        return node('Yield', [x.argument ? this.expr(x.argument) : '', x.delegate ? '*' : '']);
      case 'JSXElement':
        return node('JSX', [quote(this.jsxName(x.openingElement.name))]);
      case 'JSXFragment':
        return 'JSXFragment()';
      case 'TSAsExpression':
        return node('TSAs', [this.expr(x.expression), this.type(x.typeAnnotation)]);
      case 'TSSatisfiesExpression':
        return node('TSSat', [this.expr(x.expression), this.type(x.typeAnnotation)]);
      case 'TSTypeAssertion':
        return node('TSAssert', [this.expr(x.expression), this.type(x.typeAnnotation)]);
      case 'TSNonNullExpression':
        return node('TSNonNull', [this.expr(x.expression)]);
      case 'TSInstantiationExpression':
        return this.expr(x.expression);
      case 'MemberExpression':
        return this.member(x, x.optional ? 'opt' : '');
      default:
        return `Unknown_Expr_${x.type}()`;
    }
  }

  literal(x) {
    if (x.regex) return node('Regex', [quote(x.regex.pattern)]);
    if (x.bigint !== undefined) return node('BigInt', [quote(x.raw)]);
    if (x.value === null) return 'Null()';
    if (typeof x.value === 'boolean') return node('Bool', [String(x.value)]);
    if (typeof x.value === 'number') return node('Num', [number(x.value)]);
    return node('Str', [quote(x.value)]);
  }

  template(t) {
    const parts = [];
    t.quasis.forEach((q, i) => {
      // typescript-estree gives a cooked value even for a piece of a tagged
      // template whose escapes are invalid, where the language has none.
      const cooked = hasInvalidEscape(q.value.raw) ? null : q.value.cooked;
      parts.push(quote(cooked !== null && cooked !== undefined ? cooked : q.value.raw));
      if (i < t.expressions.length) parts.push(this.expr(t.expressions[i]));
    });
    return node('Tpl', [parts.join(', ')]);
  }

  arrayElement(el) {
    if (el === null) return '<hole>';
    if (el.type === 'SpreadElement') return node('Spread', [this.expr(el.argument)]);
    return this.expr(el);
  }

  args(list) {
    return `[${list.map((a) => (a.type === 'SpreadElement' ? node('Spread', [this.expr(a.argument)]) : this.expr(a))).join(', ')}]`;
  }

  objectProperty(p) {
    if (p.type === 'SpreadElement') return node('Spread', [this.expr(p.argument)]);
    if (p.type !== 'Property') return `Unknown_ObjProp_${p.type}()`;
    return node('ObjProp', [this.propertyKey(p.key, p.computed), this.expr(p.value), quote(p.kind)]);
  }

  member(m, opt) {
    if (m.computed) return node('CMember', [this.expr(m.object), this.expr(m.property), quote(opt)]);
    if (m.property.type === 'PrivateIdentifier') {
      return node('PrivateMember', [this.expr(m.object), quote('#' + m.property.name), quote(opt)]);
    }
    return node('Member', [this.expr(m.object), quote(m.property.name), quote(opt)]);
  }

  chainElement(x) {
    switch (x.type) {
      case 'MemberExpression':
        return this.member(x, 'opt');
      case 'CallExpression':
        return node('Call', [this.expr(x.callee), quote('opt'), this.args(x.arguments)]);
      case 'TSNonNullExpression':
        return node('TSNonNull', [this.expr(x.expression)]);
      default:
        return 'Unknown_Chain()';
    }
  }

  jsxName(n) {
    switch (n.type) {
      case 'JSXIdentifier':
        return n.name;
      case 'JSXNamespacedName':
        return `${n.namespace.name}:${n.name.name}`;
      case 'JSXMemberExpression':
        return '<member>';
      default:
        return 'this';
    }
  }

  // ---- assignment targets and bindings

  simpleTarget(t) {
    switch (t.type) {
      case 'Identifier':
        return node('Id', [quote(this.name(t.name))]);
      case 'TSAsExpression':
        return node('TSAs', [this.expr(t.expression), this.type(t.typeAnnotation)]);
      case 'TSSatisfiesExpression':
        return node('TSSat', [this.expr(t.expression), this.type(t.typeAnnotation)]);
      case 'TSNonNullExpression':
        return node('TSNonNull', [this.expr(t.expression)]);
      case 'TSTypeAssertion':
        return node('TSAssert', [this.expr(t.expression), this.type(t.typeAnnotation)]);
      case 'MemberExpression':
        return this.member(t, 'opt');
      default:
        return 'Unknown_SimpleAssignTarget()';
    }
  }

  // Any assignment target: a simple one, a pattern, or the unknown leaf.
  assignTarget(t) {
    if (SIMPLE_TARGETS.has(t.type)) return this.simpleTarget(t);
    if (t.type === 'ArrayPattern') {
      const items = [];
      for (const el of t.elements) {
        if (el === null) items.push('<hole>');
        else if (el.type === 'RestElement') items.push(node('Rest', [this.assignTarget(el.argument)]));
        else items.push(this.targetMaybeDefault(el));
      }
      return node('ArrTarget', [items.join(', ')]);
    }
    if (t.type === 'ObjectPattern') {
      const items = t.properties.map((p) =>
        p.type === 'RestElement' ? node('Rest', [this.assignTarget(p.argument)]) : this.targetProperty(p)
      );
      return node('ObjTarget', [items.join(', ')]);
    }
    return 'Unknown_AssignTarget()';
  }

  targetMaybeDefault(el) {
    if (el.type === 'AssignmentPattern') return node('Default', [this.assignTarget(el.left), this.expr(el.right)]);
    return this.assignTarget(el);
  }

  targetProperty(p) {
    if (p.shorthand) {
      const v = p.value;
      const def = v.type === 'AssignmentPattern' ? this.expr(v.right) : '';
      return node('TargetProp', [quote(this.name(p.key.name)), def]);
    }
    return node('TargetProp', [this.propertyKey(p.key, p.computed), this.targetMaybeDefault(p.value)]);
  }

  binding(b) {
    switch (b.type) {
      case 'Identifier':
        return node('Bind', [quote(this.name(b.name))]);
      case 'ObjectPattern': {
        const items = b.properties.map((p) =>
          p.type === 'RestElement'
            ? node('Rest', [this.binding(p.argument)])
            : node('BindProp', [this.propertyKey(p.key, p.computed), this.binding(p.value)])
        );
        return node('BindObj', [items.join(', ')]);
      }
      case 'ArrayPattern': {
        const items = b.elements.map((el) => {
          if (el === null) return '<hole>';
          if (el.type === 'RestElement') return node('Rest', [this.binding(el.argument)]);
          return this.binding(el);
        });
        return node('BindArr', [items.join(', ')]);
      }
      case 'AssignmentPattern':
        return node('BindDefault', [this.binding(b.left), this.expr(b.right)]);
      default:
        return `Unknown_Binding_${b.type}()`;
    }
  }

  // ---- functions, classes, interfaces

  params(list) {
    const items = [];
    let rest = null;
    for (let [i, p] of list.entries()) {
      if (p.type === 'TSParameterProperty') p = p.parameter;
      // The this parameter is the first one named this, as the compiler has it.
      if (i === 0 && p.type === 'Identifier' && p.name === 'this') continue;
      if (p.type === 'RestElement') {
        rest = node('Rest', [this.binding(p.argument)]);
        continue;
      }
      if (p.type === 'AssignmentPattern') items.push(node('Param', [this.binding(p.left), this.expr(p.right)]));
      else items.push(node('Param', [this.binding(p), '']));
    }
    if (rest) items.push(rest);
    return node('Params', [items.join(', ')]);
  }

  func(f) {
    const name = f.id ? this.name(f.id.name) : '<anon>';
    const body = f.body && f.body.type === 'BlockStatement' ? this.body(f.body.body) : '';
    return node('Func', [quote(name), this.params(f.params), body, `async=${!!f.async} gen=${!!f.generator}`]);
  }

  klass(c) {
    const name = c.id ? this.name(c.id.name) : '<anon>';
    const members = c.body.body.map((m) => this.classElement(m));
    return node('Class', [quote(name), c.superClass ? this.expr(c.superClass) : '', `[${members.join(', ')}]`]);
  }

  classElement(m) {
    switch (m.type) {
      case 'StaticBlock':
        return node('StaticBlock', [this.block(m.body)]);
      case 'MethodDefinition':
      case 'TSAbstractMethodDefinition': {
        const kind = { constructor: 'ctor', method: 'method', get: 'get', set: 'set' }[m.kind];
        return node('Method', [this.propertyKey(m.key, m.computed), quote(kind), quote(m.static ? 'static' : ''), this.func(m.value)]);
      }
      case 'PropertyDefinition':
      case 'TSAbstractPropertyDefinition':
        return node('Prop', [this.propertyKey(m.key, m.computed), quote(m.static ? 'static' : ''), m.value ? this.expr(m.value) : '']);
      case 'AccessorProperty':
      case 'TSAbstractAccessorProperty':
        return node('Accessor', [this.propertyKey(m.key, m.computed), m.value ? this.expr(m.value) : '']);
      case 'TSIndexSignature':
        return 'TSIndexSig()';
      default:
        return `Unknown_ClassElement_${m.type}()`;
    }
  }

  iface(d) {
    const members = d.body.body.map((m) => this.signature(m));
    return node('TSInterface', [quote(this.name(d.id.name)), `[${members.join(', ')}]`]);
  }

  signature(m) {
    switch (m.type) {
      case 'TSIndexSignature':
        return 'TSIndex()';
      case 'TSPropertySignature':
        return node('TSProp', [
          this.propertyKey(m.key, m.computed),
          m.typeAnnotation ? this.type(m.typeAnnotation.typeAnnotation) : '',
        ]);
      case 'TSCallSignatureDeclaration':
        return 'TSCall()';
      case 'TSConstructSignatureDeclaration':
        return 'TSCtor()';
      case 'TSMethodSignature':
        return node('TSMethod', [this.propertyKey(m.key, m.computed)]);
      default:
        return `Unknown_Signature_${m.type}()`;
    }
  }

  propertyKey(k, computed) {
    if (!computed && k.type === 'Identifier') return quote(k.name);
    if (k.type === 'PrivateIdentifier') return quote('#' + k.name);
    if (computed || k.type === 'Literal' || k.type === 'TemplateLiteral') return node('ComputedKey', [this.expr(k)]);
    return 'Unknown_PropertyKey()';
  }

  // ---- types

  // typescript-estree keeps no node for `( T )`: a type whose nearest
  // neighbours in the text (blanks aside) are an opening and a closing
  // parenthesis was written in parentheses.
  parenthesised(t) {
    const [s, e] = t.range;
    let i = s - 1;
    while (i >= 0 && /\s/.test(this.text[i])) i--;
    if (this.text[i] !== '(') return false;
    let j = e;
    while (j < this.text.length && /\s/.test(this.text[j])) j++;
    return this.text[j] === ')';
  }

  type(t) {
    if (this.parenthesised(t)) return `TS_Discriminant(${PARENTHESISED_TYPE})()`;
    if (TYPE_KEYWORDS[t.type]) return TYPE_KEYWORDS[t.type];
    switch (t.type) {
      case 'TSArrayType':
        return node('TSArray', [this.type(t.elementType)]);
      case 'TSIntersectionType':
        return node('TSInter', [t.types.map((x) => this.type(x)).join(', ')]);
      case 'TSUnionType':
        return node('TSUnion', [t.types.map((x) => this.type(x)).join(', ')]);
      case 'TSLiteralType': {
        const l = t.literal;
        if (l.type === 'Literal') {
          if (typeof l.value === 'boolean') return String(l.value);
          if (typeof l.value === 'number') return number(l.value);
          if (typeof l.value === 'string') return quote(l.value);
        }
        return 'TSLit()';
      }
      case 'TSTypeReference':
        return this.typeName(t.typeName);
      default: {
        const n = TYPE_KIND_NUMBERS[t.type];
        return n === undefined ? `Unknown_Type_${t.type}()` : `TS_Discriminant(${n})()`;
      }
    }
  }

  typeName(n) {
    if (n.type === 'Identifier') return this.name(n.name);
    if (n.type === 'TSQualifiedName') return `${this.typeName(n.left)}.${n.right.name}`;
    if (n.type === 'ThisExpression') return 'this';
    return `Unknown_TypeName_${n.type}()`;
  }
}

module.exports = { Printer, quote, number };

/*
 * Holds the JavaScript bridge each document runs to trade JSON messages with the renderer host,
 * the constants spliced into it, and a test for the bridge's reserved host. The script takes the
 * built-ins it needs before page code runs, makes a per-document secret, and sends each message as
 * secret + JSON, synchronously by XHR POST to kPageBridgeUrl or, where that fails, as prompt()
 * text led by kPageBridgeMarker. One-way reports go through the function named
 * kPageBridgeBindingName, and messages arriving while the page is idle through the global named
 * kPageBridgeDeliverName. PageBridgeScript fills the placeholders once and caches the result.
 */
#include "backend/chromium/page_bridge_script.h"

#include <cctype>

namespace cef_internal {

const char kPageBridgeMarker[] = "\x01page-bridge\x02";
// Name of the reporting function the script looks up on window when it starts: it keeps a
// reference, tries to delete the global so page code can no longer reach it by that name, and
// post() calls it with secret + JSON, ignoring anything it throws. When no such function exists,
// post() drops every report and the storage quota wrapper is never installed.
const char kPageBridgeBindingName[] = "__pageBridgeReport";
// Name of the window property the script defines to receive messages while no exchange runs;
// defineProperty with only a value makes it read-only, non-enumerable and non-configurable. Its
// function ignores a call whose first argument is not the secret or whose text is not a JSON
// object, and otherwise serves the message through pump until one needs no reply. An own property
// of this name also makes a second run of the script in the same document return at once.
const char kPageBridgeDeliverName[] = "__pageBridgeDeliver";
// https: no mixed-content block on secure pages; ".invalid" never resolves,
// so nothing sent there can leave the machine even if it were let go.
const char kPageBridgeUrl[] = "https://page-bridge.quillon.invalid/";

// Written in lower case, without a trailing dot, and equal to the host of kPageBridgeUrl, because
// IsPageBridgeUrl normalises the URL's host that way before comparing.
const char kPageBridgeHost[] = "page-bridge.quillon.invalid";

bool IsPageBridgeUrl(const std::string& url) {
  // Text without "://" has no authority to read and is rejected; whatever comes before it is not
  // checked, so any scheme is accepted.
  const size_t start = url.find("://");
  if (start == std::string::npos)
    return false;
  // The authority ends at the first '/', '?' or '#' after the separator; when none follows, npos
  // minus the offset still exceeds what is left, so substr takes the rest of the URL.
  std::string authority =
      url.substr(start + 3, url.find_first_of("/?#", start + 3) - start - 3);
  // Drops user info up to the last '@'; with no '@', rfind gives npos, npos + 1 wraps to 0, and
  // the whole authority stays.
  authority = authority.substr(authority.rfind('@') + 1);
  // Drops a port after the last ':'; with no colon, rfind gives npos and substr keeps the whole
  // authority.
  std::string host = authority.substr(0, authority.rfind(':'));
  // A trailing dot names the same host, so "page-bridge.quillon.invalid." matches too; the empty
  // check keeps back() off an empty host.
  if (!host.empty() && host.back() == '.')
    host.pop_back();
  // The unsigned char cast keeps tolower defined for bytes above 0x7f; lower-casing makes the
  // comparison ignore ASCII case.
  for (char& c : host)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Exact equality, so a longer name ending in the bridge host, such as a subdomain of it, does
  // not match.
  return host == kPageBridgeHost;
}

namespace {

// $MARKER$, $BINDING$ and $DELIVER$ are replaced by the names above (as JSON
// string literals) when the text is first asked for.
const char kScript[] = R"js((function() {
'use strict';
var MARKER = $MARKER$, BINDING = $BINDING$, DELIVER = $DELIVER$, URL = $URL$;
var win = window;
var hasOwn = Object.prototype.hasOwnProperty;
var apply = Reflect.apply;
// One bridge per document.
if (apply(hasOwn, win, [DELIVER]))
  return;
// Chromium's own error page reports no context of its own: its announce
// would be taken for the next document's. No page script runs there.
if (win.location.protocol === 'chrome-error:')
  return;

// Everything the bridge uses is taken now, before any page script can
// replace it.
var report = win[BINDING];
try { delete win[BINDING]; } catch (e) {}
var promptFn = win.prompt;
var stringify = JSON.stringify, parse = JSON.parse;
var defineProperty = Object.defineProperty, keys = Object.keys;
var isArray = Array.isArray, geval = win.eval, setTimeoutFn = win.setTimeout;
var getTime = Date.prototype.getTime, DateCtor = Date;
var MapCtor = Map, mapGet = Map.prototype.get, mapSet = Map.prototype.set;
var WeakMapCtor = WeakMap, weakGet = WeakMap.prototype.get,
    weakSet = WeakMap.prototype.set;
var ErrorCtor = Error, StringCtor = String;
var errorTypes = {Error: Error, TypeError: TypeError, RangeError: RangeError,
    SyntaxError: SyntaxError, ReferenceError: ReferenceError,
    EvalError: EvalError, URIError: URIError};
var doc = win.document, nav = win.navigator, DomError = win.DOMException;
var mapDelete = Map.prototype['delete'];
function getter(ctor, name) {
  var d = ctor && Object.getOwnPropertyDescriptor(ctor.prototype, name);
  return d && d.get;
}
var XhrCtor = win.XMLHttpRequest, xhrProto = XhrCtor && XhrCtor.prototype;
var xhrOpen = xhrProto && xhrProto.open, xhrSend = xhrProto && xhrProto.send;
var xhrStatus = getter(XhrCtor, 'status');
var xhrText = getter(XhrCtor, 'responseText');

// The per-document secret: every message carries it.
var secret = '';
var bytes = new Uint8Array(16);
if (win.crypto && win.crypto.getRandomValues) {
  win.crypto.getRandomValues(bytes);
} else {
  for (var b = 0; b < 16; b++) bytes[b] = Math.floor(Math.random() * 256);
}
for (var i = 0; i < 16; i++)
  secret += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);

function mget(map, key) { return apply(mapGet, map, [key]); }
function mset(map, key, value) { apply(mapSet, map, [key, value]); }
function wget(map, key) { return apply(weakGet, map, [key]); }
function wset(map, key, value) { apply(weakSet, map, [key, value]); }

// A prompt's text is cut at about 10000 characters: a longer message goes
// in pieces, each but the last as secret + "+" + piece, never splitting a
// surrogate pair.
function prompted(text) {
  var body = text.slice(secret.length), at = 0;
  while (body.length - at > 8000) {
    var end = at + 8000, c = body.charCodeAt(end - 1);
    if (c >= 0xD800 && c <= 0xDBFF) end--;
    var ack = null;
    try { ack = apply(promptFn, win, [MARKER + secret + '+' + body.slice(at, end)]); }
    catch (e) {}
    if (typeof ack !== 'string') return null;
    at = end;
  }
  try { return apply(promptFn, win, [MARKER + secret + body.slice(at)]); }
  catch (e) {}
  return null;
}

// Sends |text| (secret + message) and gives the engine's answer (null:
// none). The fast way is a synchronous request to the reserved URL, answered
// by the engine's request interception; where the document cannot make it
// (its CSP, a permissions policy, unload), prompts. Chromium does not pass
// synchronous requests through a service worker, so none sees the secret.
// An about:blank document (a frame's first one, or one that loaded
// about:blank) makes its requests as its creator: Chromium names the parent
// frame for them, whose document the engine would take them for (as an
// announce "twice", or as the parent's own while that has not announced
// yet). Such a document prompts: a prompt names its own frame.
var viaRequest = StringCtor(doc.URL).slice(0, 11) !== 'about:blank' &&
    typeof xhrOpen === 'function' &&
    typeof xhrSend === 'function' && typeof xhrStatus === 'function' &&
    typeof xhrText === 'function';
function send(text) {
  if (viaRequest) {
    try {
      var x = new XhrCtor();
      apply(xhrOpen, x, ['POST', URL, false]);
      apply(xhrSend, x, [text]);
      if (apply(xhrStatus, x, []) === 200) return apply(xhrText, x, []);
    } catch (e) {}
    viaRequest = false;  // refused here: prompts from now on
  }
  return prompted(text);
}

// One synchronous exchange: |msg| goes out, the answer is the next message
// for this document, or null (nothing more, or the engine dismissed it
// because the document is going away).
var closed = false;
function exchange(msg) {
  if (closed)
    return null;
  var text = send(secret + stringify(msg));
  if (typeof text !== 'string') {
    closed = true;
    return null;
  }
  if (text.slice(0, secret.length) !== secret)
    return null;
  var m = null;
  try { m = parse(text.slice(secret.length)); } catch (e) {}
  return m && typeof m === 'object' && m.type !== 'none' ? m : null;
}

function post(msg) {
  if (typeof report !== 'function')
    return;
  try { apply(report, win, [secret + stringify(msg)]); } catch (e) {}
}

// --- Values -----------------------------------------------------------
var handles = new MapCtor();     // handle -> page object
var handleOf = new MapCtor();    // page object -> handle
var nextHandle = 1;
var hostIds = new WeakMapCtor(); // page copy of a renderer-host value -> id
var hostValues = new MapCtor();  // id -> page copy
var NATIVES = '__pageBridgeNatives';
var extensionNatives = {};

function encode(v, stack) {
  var t = typeof v;
  if (v === null) return null;
  if (t === 'undefined' || t === 'symbol') return {t: 'undefined'};
  if (t === 'boolean' || t === 'string') return v;
  if (t === 'bigint') return Number(v);
  if (t === 'number') {
    if (v !== v) return {t: 'number', v: 'NaN'};
    if (v === Infinity) return {t: 'number', v: 'Infinity'};
    if (v === -Infinity) return {t: 'number', v: '-Infinity'};
    return v;
  }
  if (v === win) return {t: 'global'};
  if (v instanceof DateCtor) return {t: 'date', v: apply(getTime, v, [])};
  var kind = t === 'function' ? 'function' : isArray(v) ? 'array' : 'object';
  var id = wget(hostIds, v);
  var out;
  if (id !== undefined) {
    out = {t: kind, id: id};
    if (kind === 'function') out.name = StringCtor(v.name || '');
    return out;
  }
  var h = mget(handleOf, v);
  if (h === undefined) {
    h = nextHandle++;
    mset(handleOf, v, h);
    mset(handles, h, v);
  }
  out = {t: kind, h: h};
  if (kind === 'function') {
    try { out.name = StringCtor(v.name || ''); } catch (e) { out.name = ''; }
    return out;
  }
  // Own properties by value, down to a depth; a cycle stops at the handle.
  if (stack.length >= 8 || stack.indexOf(v) >= 0)
    return out;
  stack.push(v);
  try {
    if (kind === 'array') {
      out.v = [];
      for (var i = 0; i < v.length; i++) out.v.push(encode(v[i], stack));
    } else {
      out.v = {};
      var names = keys(v);
      for (var j = 0; j < names.length; j++) {
        try { out.v[names[j]] = encode(v[names[j]], stack); } catch (e) {}
      }
    }
  } catch (e) {}
  stack.pop();
  return out;
}

function decode(v) {
  if (v === null || typeof v !== 'object' || isArray(v)) return v;
  switch (v.t) {
    case 'undefined': return undefined;
    case 'global': return win;
    case 'number':
      return v.v === 'NaN' ? NaN : v.v === 'Infinity' ? Infinity : -Infinity;
    case 'date': return new DateCtor(v.v);
  }
  if (v.h !== undefined) return mget(handles, v.h);
  if (v.id === undefined) return undefined;
  var value = mget(hostValues, v.id);
  if (v.t === 'function') {
    if (typeof value !== 'function') {
      value = makeNative(v.id, v.name);
      mset(hostValues, v.id, value);
      wset(hostIds, value, v.id);
    }
    return value;
  }
  var wantArray = v.t === 'array';
  if (!value || typeof value !== 'object' || isArray(value) !== wantArray) {
    value = wantArray ? [] : {};
    mset(hostValues, v.id, value);
    wset(hostIds, value, v.id);
  }
  if (wantArray && isArray(v.v)) {
    value.length = 0;
    for (var i = 0; i < v.v.length; i++) value.push(decode(v.v[i]));
  } else if (!wantArray && v.v && typeof v.v === 'object') {
    var names = keys(v.v);
    for (var j = 0; j < names.length; j++) value[names[j]] = decode(v.v[names[j]]);
  }
  return value;
}

// --- Exceptions and stacks ---------------------------------------------
function parseStack(text, skipOwn) {
  var frames = [];
  if (typeof text !== 'string') return frames;
  var lines = text.split('\n');
  for (var i = 0; i < lines.length; i++) {
    var line = lines[i].trim();
    if (line.slice(0, 3) !== 'at ') continue;
    line = line.slice(3);
    var fn = '', where = line;
    var open = line.lastIndexOf(' (');
    if (open >= 0 && line.charAt(line.length - 1) === ')') {
      fn = line.slice(0, open);
      where = line.slice(open + 2, -1);
    }
    var m = /^(.*):(\d+):(\d+)$/.exec(where);
    var script = m ? m[1] : where;
    if (skipOwn && (script === '' || script.indexOf('page-bridge.js') >= 0))
      continue;
    var ctor = fn.slice(0, 4) === 'new ';
    frames.push({script: script, function: ctor ? fn.slice(4) : fn,
                 line: m ? +m[2] : 0, column: m ? +m[3] : 0,
                 eval: fn.indexOf('eval') === 0, constructor: ctor});
  }
  return frames;
}

function exceptionData(e) {
  var text;
  try {
    text = e && typeof e === 'object' && 'message' in e
        ? StringCtor(e.name || 'Error') + ': ' + StringCtor(e.message)
        : StringCtor(e);
  } catch (x) { text = 'Error'; }
  var frames = parseStack(e && typeof e === 'object' ? e.stack : null, true);
  var top = frames[0] || {script: '', line: 0, column: 0};
  return {message: 'Uncaught ' + text, source_line: '', script: top.script,
          line: top.line, start_position: 0, end_position: 0,
          start_column: top.column > 0 ? top.column - 1 : 0,
          end_column: top.column};
}

// The exception a native function threw, as the page must see it.
function makeError(exception) {
  var text = StringCtor(exception && exception.message || 'Error');
  var m = /^Uncaught (\w*Error): ([\s\S]*)$/.exec(text);
  var Ctor = m && errorTypes[m[1]] ? errorTypes[m[1]] : ErrorCtor;
  return new Ctor(m ? m[2] : text.replace(/^Uncaught /, ''));
}

// --- The exchange loop -------------------------------------------------
var results = {};
var contextReady = false;

// Serves |incoming| and what follows it until |done()| holds or nothing
// more comes.
function pump(incoming, done) {
  while (incoming) {
    var reply = handle(incoming);
    if (reply) {
      incoming = exchange(reply);
      continue;
    }
    if (done()) return true;
    incoming = exchange({type: 'wait'});
  }
  return done();
}

function handle(m) {
  switch (m.type) {
    case 'native_result': results[m.call] = m; return null;
    case 'context_ready': ready(m); return null;
    case 'call_function': return callFunction(m);
    case 'eval': return evalCode(m);
    case 'dom_snapshot': return snapshotDocument(m);
    case 'set_global': setGlobal(m.name, decode(m.value), m.attributes | 0);
      return null;
    case 'delete_global':
      try { delete win[m.name]; } catch (e) {}
      return null;
    case 'quota_result': answerQuota(m.id, !!m.granted); return null;
  }
  return null;
}

// Storage quota requests are the program's to answer; a granted one goes on
// to Chromium, a refused one fails with QuotaExceededError.
var quotaWaiting = new MapCtor(), nextQuota = 1;
function answerQuota(id, granted) {
  var run = mget(quotaWaiting, id);
  apply(mapDelete, quotaWaiting, [id]);
  if (run) apply(setTimeoutFn, win, [function() { run(granted); }, 0]);
}
function takeQuota(storage) {
  var request = storage && storage.requestQuota;
  if (typeof request !== 'function' || typeof report !== 'function') return;
  try {
    defineProperty(storage, 'requestQuota', {writable: true, configurable: true,
        value: function requestQuota(size, ok, fail) {
      var id = nextQuota++;
      mset(quotaWaiting, id, function(granted) {
        if (granted) apply(request, storage, [size, ok, fail]);
        else if (typeof fail === 'function')
          fail(new DomError('The quota request was refused.',
                            'QuotaExceededError'));
      });
      post({type: 'quota', id: id, size: +size || 0});
    }});
  } catch (e) {}
}
try { takeQuota(nav.webkitPersistentStorage); } catch (e) {}

function callFunction(m) {
  try {
    var fn = decode(m.function);
    var self = decode(m.this);
    var args = [];
    var list = isArray(m.args) ? m.args : [];
    for (var i = 0; i < list.length; i++) args.push(decode(list[i]));
    if (typeof fn !== 'function') throw new TypeError('not a function');
    var r = apply(fn, self, args);
    return {type: 'call_result', call: m.call, result: encode(r, [])};
  } catch (e) {
    return {type: 'call_result', call: m.call, exception: exceptionData(e)};
  }
}

function evalCode(m) {
  var code = StringCtor(m.code);
  if (m.script_url) code += '\n//# sourceURL=' + m.script_url;
  try {
    // An indirect eval: the code runs in the global scope.
    var r = apply(geval, win, [code]);
    return {type: 'call_result', call: m.call, result: encode(r, [])};
  } catch (e) {
    return {type: 'call_result', call: m.call, exception: exceptionData(e)};
  }
}

function setGlobal(name, value, attributes) {
  try {
    defineProperty(win, name, {value: value,
                               writable: !(attributes & 1),
                               enumerable: !(attributes & 2),
                               configurable: !(attributes & 4)});
  } catch (e) {
    try { win[name] = value; } catch (x) {}
  }
}

function ready(m) {
  contextReady = true;
  var globals = isArray(m.globals) ? m.globals : [];
  for (var i = 0; i < globals.length; i++) {
    var g = globals[i];
    if (g && typeof g.name === 'string')
      setGlobal(g.name, decode(g.value), g.attributes | 0);
  }
  var extensions = isArray(m.extensions) ? m.extensions : [];
  for (var j = 0; j < extensions.length; j++) installExtension(extensions[j]);
}

// Extension code declares its natives as "native function NAME();"; each
// becomes a variable bound to the renderer host's function.
function installExtension(extension) {
  if (!extension || typeof extension.code !== 'string') return;
  var natives = isArray(extension.natives) ? extension.natives : [];
  for (var i = 0; i < natives.length; i++) {
    var n = natives[i];
    extensionNatives[n.name] =
        decode({t: 'function', id: n.id, name: n.name});
  }
  if (!apply(hasOwn, win, [NATIVES]))
    defineProperty(win, NATIVES, {value: extensionNatives});
  var code = extension.code.replace(
      /native\s+function\s+([A-Za-z_$][\w$]*)\s*\([^)]*\)\s*;?/g,
      function(all, name) {
        return 'var ' + name + ' = ' + NATIVES + '[' + stringify(name) + '];';
      });
  try { apply(geval, win, [code]); } catch (e) {}
}

var nextCall = 1;
function nativeCall(id, name, self, args) {
  var call = nextCall++;
  var encoded = [];
  for (var i = 0; i < args.length; i++) encoded.push(encode(args[i], []));
  var msg = {type: 'native_call', call: call,
             function: {t: 'function', name: name, id: id},
             this: self === undefined || self === null ? {t: 'global'}
                                                       : encode(self, []),
             args: encoded,
             stack: parseStack(new ErrorCtor().stack, true)};
  pump(exchange(msg), function() { return apply(hasOwn, results, [call]); });
  var answer = results[call];
  delete results[call];
  if (!answer) throw new ErrorCtor('The browser did not answer');
  if (answer.exception) throw makeError(answer.exception);
  return decode(answer.result);
}

function makeNative(id, name) {
  var fn = function() { return nativeCall(id, name, this, arguments); };
  try { defineProperty(fn, 'name', {value: StringCtor(name || '')}); }
  catch (e) {}
  return fn;
}

// Messages the renderer host sends while the page is idle.
defineProperty(win, DELIVER, {value: function(s, text) {
  if (s !== secret || typeof text !== 'string') return;
  var m = null;
  try { m = parse(text); } catch (e) {}
  if (m && typeof m === 'object')
    pump(m, function() { return true; });
}});

// --- Reports -----------------------------------------------------------
var TEXT_INPUTS = {'text': 1, 'search': 1, 'url': 1, 'tel': 1, 'email': 1,
    'password': 1, 'number': 1, 'date': 1, 'datetime-local': 1, 'month': 1,
    'time': 1, 'week': 1};

function isEditable(el) {
  if (!el || el.nodeType !== 1) return false;
  if (el.isContentEditable) return true;
  var tag = el.tagName;
  if (tag === 'TEXTAREA') return !el.disabled && !el.readOnly;
  if (tag === 'INPUT') {
    var type = StringCtor(el.type || 'text').toLowerCase();
    return !!TEXT_INPUTS[type] && !el.disabled && !el.readOnly;
  }
  return false;
}

// Never inside a surrogate pair: half a character does not cross as JSON.
function cut(text, limit) {
  text = typeof text === 'string' ? text : '';
  if (text.length <= limit) return text;
  var last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit);
}

function snapshot(el) {
  var attributes = {};
  var list = el.attributes || [];
  for (var i = 0; i < list.length; i++) attributes[list[i].name] = list[i].value;
  var tag = el.tagName || '';
  var control = '';
  if (tag === 'INPUT' || tag === 'SELECT' || tag === 'BUTTON')
    control = StringCtor(el.type || '');
  else if (tag === 'TEXTAREA')
    control = 'textarea';
  var value = '';
  // A password never leaves the page.
  if (control !== 'password')
    value = typeof el.value === 'string' ? el.value : (el.nodeValue || '');
  return {type: el.nodeType, name: el.nodeName, value: cut(value, 65536),
          tag: tag, editable: isEditable(el), form_control_type: control,
          attributes: attributes,
          inner_text: control === 'password' ? '' : cut(el.innerText, 65536),
          markup: control === 'password' ? '' : cut(el.outerHTML, 65536)};
}

var lastFocus = undefined;
function reportFocus(el) {
  if (el === lastFocus) return;
  lastFocus = el;
  post({type: 'focus', node: el ? snapshot(el) : null});
}
win.addEventListener('focusin', function(e) {
  if (e.target && e.target.nodeType === 1) reportFocus(e.target);
}, true);
win.addEventListener('focusout', function(e) {
  if (e.relatedTarget) return;
  apply(setTimeoutFn, win, [function() {
    var active = doc.activeElement;
    if (!active || active === doc.body || active === doc.documentElement)
      reportFocus(null);
  }, 0]);
}, true);

// A right click the page did not cancel opens the engine's menu. The check
// waits until every listener of the event has run.
win.addEventListener('contextmenu', function(e) {
  if (!e.isTrusted) return;
  apply(setTimeoutFn, win, [function() {
    if (!e.defaultPrevented) post(menuReport(e));
  }, 0]);
});

// Where this document's viewport (its frame's content box) sits in the
// view, or null where a parent is of another origin (out of reach; the
// engine then places the frame).
var numberOf = parseFloat;
function frameOffset() {
  var x = 0, y = 0, w = win;
  try {
    while (w !== w.top) {
      var f = w.frameElement;
      if (!f) return null;
      var r = f.getBoundingClientRect();
      var s = w.parent.getComputedStyle(f);
      x += r.left + f.clientLeft + (numberOf(s.paddingLeft) || 0);
      y += r.top + f.clientTop + (numberOf(s.paddingTop) || 0);
      w = w.parent;
    }
  } catch (e) {
    return null;
  }
  return [x, y];
}

function menuReport(e) {
  var target = e.target && e.target.nodeType === 1 ? e.target
             : e.target && e.target.parentElement;
  var offset = frameOffset(), inFrame = !offset;
  var x = e.clientX + (offset ? offset[0] : 0);
  var y = e.clientY + (offset ? offset[1] : 0);
  var flags = 1;  // the page
  var frameUrl = '';
  var pageUrl = doc.URL;
  if (win !== win.top) {
    flags |= 2;
    frameUrl = doc.URL;
    try { pageUrl = win.top.document.URL; } catch (x3) { pageUrl = ''; }
  }
  var link = target && target.closest ? target.closest('a[href],area[href]')
                                      : null;
  var linkUrl = link ? StringCtor(link.href) : '';
  if (linkUrl) flags |= 4;
  var media = 0, sourceUrl = '';
  var tag = target ? target.tagName : '';
  if (tag === 'IMG') media = 1;
  else if (tag === 'VIDEO') media = 2;
  else if (tag === 'AUDIO') media = 3;
  if (media) {
    flags |= 8;
    sourceUrl = StringCtor(target.currentSrc || target.src || '');
  }
  var editable = isEditable(target);
  var selection = '';
  if (editable && typeof target.selectionStart === 'number') {
    try {
      selection = target.value.slice(target.selectionStart,
                                     target.selectionEnd);
    } catch (x4) {}
  } else {
    try { selection = StringCtor(win.getSelection()); } catch (x5) {}
  }
  if (selection) flags |= 16;
  var edit = 64;  // select all
  if (editable) {
    flags |= 32;
    edit |= 16;  // paste
    if (selection) edit |= 4 | 8 | 32;  // cut, copy, delete
    try {
      if (doc.queryCommandEnabled('undo')) edit |= 1;
      if (doc.queryCommandEnabled('redo')) edit |= 2;
    } catch (x6) {}
  } else if (selection) {
    edit |= 8;  // copy
  }
  return {type: 'contextmenu', x: Math.round(x), y: Math.round(y),
          in_frame: inFrame,
          type_flags: flags, edit_flags: edit, media_type: media,
          is_editable: editable, link_url: linkUrl, source_url: sourceUrl,
          page_url: pageUrl, frame_url: frameUrl,
          selection_text: cut(selection, 65536)};
}

win.addEventListener('error', function(e) {
  if (!(e instanceof ErrorEvent)) return;
  post({type: 'uncaught_exception',
        exception: {message: StringCtor(e.message), source_line: '',
                    script: StringCtor(e.filename || ''), line: e.lineno | 0,
                    start_position: 0, end_position: 0,
                    start_column: e.colno > 0 ? e.colno - 1 : 0,
                    end_column: e.colno | 0},
        stack: parseStack(e.error && e.error.stack, false)});
}, true);

// --- Drags into the page and IME compositions ------------------------
// Chromium tells DevTools neither which operation the page chose for a drag
// over it nor where a composition's characters are; these reports give the
// engine both. Only trusted events count (a page cannot make a drag or a
// composition up), the DOM's getters are taken now, and only changes go out.
(function() {
  var describe = Object.getOwnPropertyDescriptor, protoOf = Object.getPrototypeOf;
  function getterOf(Ctor, name) {
    for (var p = Ctor && Ctor.prototype; p; p = protoOf(p)) {
      var d = describe(p, name);
      if (d) return d.get;
    }
    return undefined;
  }
  function call(fn, self, args) {
    try { return fn ? apply(fn, self, args || []) : undefined; } catch (e) {}
    return undefined;
  }
  var listen = EventTarget.prototype.addEventListener;
  var prevented = getterOf(Event, 'defaultPrevented');
  var targetOf = getterOf(Event, 'target');
  var transferOf = getterOf(win.DragEvent, 'dataTransfer');
  var typesOf = getterOf(win.DataTransfer, 'types');
  var dataOf = getterOf(win.CompositionEvent, 'data');
  var rectOf = Element.prototype.getBoundingClientRect;
  var rangeRects = Range.prototype.getClientRects;
  var createRange = Document.prototype.createRange;
  var createElement = Document.prototype.createElement;
  var createText = Document.prototype.createTextNode;
  var appendChild = Node.prototype.appendChild;
  var removeChild = Node.prototype.removeChild;
  var setStart = Range.prototype.setStart, setEnd = Range.prototype.setEnd;
  var cloneContents = Range.prototype.cloneContents;
  var getSelection = win.getSelection, getRangeAt = Selection.prototype.getRangeAt;
  var rangeCount = getterOf(Selection, 'rangeCount');
  var startContainer = getterOf(Range, 'startContainer');
  var startOffset = getterOf(Range, 'startOffset');
  var computedStyle = win.getComputedStyle;
  var attachShadow = Element.prototype.attachShadow;
  var firstChild = getterOf(Node, 'firstChild');
  var nextSibling = getterOf(Node, 'nextSibling');
  var parentOf = getterOf(Node, 'parentNode');
  var nodeTypeOf = getterOf(Node, 'nodeType');
  var nodeNameOf = getterOf(Node, 'nodeName');
  var textData = getterOf(CharacterData, 'data');
  var docElement = getterOf(Document, 'documentElement');
  var clientLeft = getterOf(Element, 'clientLeft');
  var clientTop = getterOf(Element, 'clientTop');
  var clientWidth = getterOf(Element, 'clientWidth');
  var clientHeight = getterOf(Element, 'clientHeight');
  var scrollLeft = getterOf(Element, 'scrollLeft');
  var scrollTop = getterOf(Element, 'scrollTop');
  var inputValue = getterOf(win.HTMLInputElement, 'value');
  var areaValue = getterOf(win.HTMLTextAreaElement, 'value');
  var inputStart = getterOf(win.HTMLInputElement, 'selectionStart');
  var inputEnd = getterOf(win.HTMLInputElement, 'selectionEnd');
  var areaStart = getterOf(win.HTMLTextAreaElement, 'selectionStart');
  var areaEnd = getterOf(win.HTMLTextAreaElement, 'selectionEnd');
  var styleOf = getterOf(win.HTMLElement, 'style');
  var setCss = describe(CSSStyleDeclaration.prototype, 'cssText');
  setCss = setCss && setCss.set;
  var cssValue = CSSStyleDeclaration.prototype.getPropertyValue;
  var getContext = win.HTMLCanvasElement && HTMLCanvasElement.prototype.getContext;
  var measure = win.CanvasRenderingContext2D &&
      CanvasRenderingContext2D.prototype.measureText;
  var ctxFont = describe(win.CanvasRenderingContext2D ?
      CanvasRenderingContext2D.prototype : {}, 'font');
  var ctxSpacing = describe(win.CanvasRenderingContext2D ?
      CanvasRenderingContext2D.prototype : {}, 'letterSpacing');
  var floor = Math.floor, round = Math.round, max = Math.max, min = Math.min;

  // Which drop effect the page set on a drag's data transfer: reading it
  // back cannot tell "none" from never set, and Chromium treats those apart.
  var dropEffects = new WeakMapCtor();
  var EFFECTS = {none: 1, copy: 1, move: 1, link: 1};
  var effectProto = win.DataTransfer && DataTransfer.prototype;
  var effect = effectProto && describe(effectProto, 'dropEffect');
  if (effect && effect.set && effect.configurable) {
    var setEffect = effect.set;
    try {
      defineProperty(effectProto, 'dropEffect', {
        get: effect.get, enumerable: effect.enumerable, configurable: true,
        set: function(value) {
          var text = StringCtor(value);
          apply(setEffect, this, [text]);
          if (apply(hasOwn, EFFECTS, [text])) wset(dropEffects, this, text);
        }});
    } catch (e) {}
  }

  // A drag event is seen first at the window's capture phase; its outcome
  // is read at the bubble phase, after the page's handlers, or after the
  // dispatch when a handler stopped it on the way. Every outcome goes out
  // (one per drag event the engine sends): the engine cannot tell the page
  // that a drag left and a new one came, so the page cannot judge what
  // changed; the engine passes on only changes.
  var drags = new WeakMapCtor();
  function dragSeen(e) {
    if (!e.isTrusted) return;
    var transfer = call(transferOf, e);
    var types = call(typesOf, transfer) || [];
    var record = {target: call(targetOf, e), transfer: transfer, text: false,
                  files: false, done: false};
    for (var i = 0; i < types.length; i++) {
      if (types[i] === 'Files') record.files = true;
      else if (types[i] === 'text/plain' || types[i] === 'text/html' ||
               types[i] === 'text/uri-list') record.text = true;
    }
    wset(drags, e, record);
    apply(setTimeoutFn, win, [function() { dragSettled(e); }, 0]);
  }
  function dragSettled(e) {
    var record = wget(drags, e);
    if (!record || record.done) return;
    record.done = true;
    var op = 'none';
    if (call(prevented, e)) {
      var set = record.transfer ? wget(dropEffects, record.transfer) : undefined;
      op = set === undefined ? 'default' : set;
    } else {
      // Chromium's own handling: an editable spot takes text, a file input
      // files.
      var t = record.target;
      if (t && t.nodeType === 1) {
        if (t.tagName === 'INPUT' && StringCtor(t.type) === 'file') {
          if (record.files && !t.disabled) op = 'copy';
        } else if (isEditable(t) && (record.text || record.files)) {
          op = 'copy';
        }
      }
    }
    post({type: 'drag_operation', operation: op});
  }
  apply(listen, win, ['dragenter', dragSeen, true]);
  apply(listen, win, ['dragover', dragSeen, true]);
  apply(listen, win, ['dragenter', dragSettled, false]);
  apply(listen, win, ['dragover', dragSettled, false]);

  // The composition: where it started in the field's text (UTF-16 units)
  // and how long it is now.
  var composing = null, lastComposition = '';

  function kindOf(el) {
    if (!el || el.nodeType !== 1) return '';
    if (el.tagName === 'INPUT') return 'input';
    if (el.tagName === 'TEXTAREA') return 'area';
    return el.isContentEditable ? 'editable' : '';
  }
  // Text units of a subtree as the editor counts them (a <br> is one).
  function textLength(node) {
    var n = 0, stack = [node];
    while (stack.length) {
      var cur = stack.pop(), type = call(nodeTypeOf, cur);
      if (type === 3) {
        n += (call(textData, cur) || '').length;
        continue;
      }
      if (type === 1 && call(nodeNameOf, cur) === 'BR') n += 1;
      var kids = [];
      for (var c = call(firstChild, cur); c; c = call(nextSibling, c)) kids.push(c);
      for (var k = kids.length - 1; k >= 0; k--) stack.push(kids[k]);
    }
    return n;
  }
  // The text node and offset at text unit |at| of |host|.
  function positionAt(host, at) {
    var stack = [host], seen = 0;
    while (stack.length) {
      var cur = stack.pop(), type = call(nodeTypeOf, cur);
      if (type === 3) {
        var len = (call(textData, cur) || '').length;
        if (at < seen + len) return [cur, at - seen];
        seen += len;
        continue;
      }
      if (type === 1 && call(nodeNameOf, cur) === 'BR') { seen += 1; continue; }
      var kids = [];
      for (var c = call(firstChild, cur); c; c = call(nextSibling, c)) kids.push(c);
      for (var k = kids.length - 1; k >= 0; k--) stack.push(kids[k]);
    }
    return null;
  }
  function valueOf(el, kind) {
    var v = call(kind === 'input' ? inputValue : areaValue, el);
    return typeof v === 'string' ? v : '';
  }
  function startOf(el, kind) {
    if (kind === 'input' || kind === 'area') {
      var a = call(kind === 'input' ? inputStart : areaStart, el);
      var b = call(kind === 'input' ? inputEnd : areaEnd, el);
      // Fields without a selection API (email, number): the end.
      if (typeof a !== 'number' || typeof b !== 'number')
        return valueOf(el, kind).length;
      return min(a, b);
    }
    var sel = call(getSelection, win);
    if (!sel || !(call(rangeCount, sel) > 0)) return 0;
    var r = call(getRangeAt, sel, [0]);
    var before = call(createRange, doc);
    if (!r || !before) return 0;
    call(setStart, before, [el, 0]);
    call(setEnd, before, [call(startContainer, r), call(startOffset, r)]);
    var fragment = call(cloneContents, before);
    return fragment ? textLength(fragment) : 0;
  }
  function styleValue(style, name) {
    return StringCtor(call(cssValue, style, [name]) || '');
  }
  function px(style, name) { return numberOf(styleValue(style, name)) || 0; }

  // Characters of a single-line field, measured with the field's font.
  var canvasCtx = null;
  function fieldRects(el, value, from, to) {
    var style = call(computedStyle, win, [el]);
    if (!style || !getContext || !measure) return null;
    if (!canvasCtx)
      canvasCtx = call(getContext, call(createElement, doc, ['canvas']), ['2d']);
    if (!canvasCtx || !ctxFont || !ctxFont.set) return null;
    var font = styleValue(style, 'font');
    if (!font) {
      font = styleValue(style, 'font-style') + ' ' +
             styleValue(style, 'font-weight') + ' ' +
             styleValue(style, 'font-size') + ' ' +
             styleValue(style, 'font-family');
    }
    call(ctxFont.set, canvasCtx, [font]);
    if (ctxSpacing && ctxSpacing.set) {
      var spacing = styleValue(style, 'letter-spacing');
      call(ctxSpacing.set, canvasCtx, [spacing === 'normal' ? '0px' : spacing]);
    }
    function width(text) {
      var m = call(measure, canvasCtx, [text]);
      return m ? m.width : 0;
    }
    var box = call(rectOf, el);
    if (!box) return null;
    var padLeft = px(style, 'padding-left'), padTop = px(style, 'padding-top');
    var contentWidth = (call(clientWidth, el) || 0) - padLeft -
                       px(style, 'padding-right');
    var contentHeight = (call(clientHeight, el) || 0) - padTop -
                        px(style, 'padding-bottom');
    var left = box.left + (call(clientLeft, el) || 0) + padLeft -
               (call(scrollLeft, el) || 0);
    var total = width(value), align = styleValue(style, 'text-align');
    if (total < contentWidth) {
      if (align === 'center') left += (contentWidth - total) / 2;
      else if (align === 'right' || align === 'end') left += contentWidth - total;
    }
    var size = px(style, 'font-size') || 16;
    var line = px(style, 'line-height');
    var m = call(measure, canvasCtx, [value || 'x']);
    if (!(line > 0))
      line = m && m.fontBoundingBoxAscent !== undefined ?
          m.fontBoundingBoxAscent + m.fontBoundingBoxDescent : size * 1.2;
    line = min(line, max(contentHeight, 0));
    // A field centres its line in its content box.
    var top = box.top + (call(clientTop, el) || 0) + padTop +
              max(contentHeight - line, 0) / 2;
    var out = [];
    for (var i = from; i < to; i++) {
      var x0 = width(value.slice(0, i)), x1 = width(value.slice(0, i + 1));
      out.push([left + x0, top, max(x1 - x0, 0), line]);
    }
    return out;
  }

  // Characters of a text node range, one client rectangle each.
  function nodeRects(host, from, to, dx, dy) {
    var range = call(createRange, doc), out = [];
    if (!range) return null;
    // The composed text is one text node, as a rule: one walk finds it.
    var first = positionAt(host, from);
    if (!first) return null;
    var firstLength = (call(textData, first[0]) || '').length;
    for (var i = from; i < to; i++) {
      var at = first[1] + i - from < firstLength ?
          [first[0], first[1] + i - from] : positionAt(host, i);
      if (!at) return null;
      call(setStart, range, [at[0], at[1]]);
      call(setEnd, range, [at[0], at[1] + 1]);
      var rects = call(rangeRects, range);
      var r = rects && rects.length ? rects[0] : null;
      out.push(r ? [r.left + dx, r.top + dy, r.width, r.height]
                 : [dx, dy, 0, 0]);
    }
    return out;
  }

  // A textarea wraps: its text is laid out again in a hidden copy of its
  // box (in a closed shadow root, so page styles do not reach it).
  var MIRRORED = ['font-family', 'font-size', 'font-style', 'font-weight',
      'font-variant', 'font-stretch', 'letter-spacing', 'word-spacing',
      'line-height', 'text-transform', 'text-indent', 'tab-size',
      'text-align', 'direction', 'white-space', 'word-break',
      'overflow-wrap', 'padding-top', 'padding-right', 'padding-bottom',
      'padding-left'];
  function areaRects(el, value, from, to) {
    var style = call(computedStyle, win, [el]);
    var box = call(rectOf, el);
    var root = call(docElement, doc);
    if (!style || !box || !root || !attachShadow || !setCss) return null;
    var holder = call(createElement, doc, ['div']);
    var shadow = call(attachShadow, holder, [{mode: 'closed'}]);
    var copy = call(createElement, doc, ['div']);
    if (!shadow || !copy) return null;
    var css = 'all:initial!important;position:fixed!important;' +
        'left:0!important;top:0!important;width:0!important;' +
        'height:0!important;overflow:hidden!important;' +
        'visibility:hidden!important;display:block!important;' +
        'pointer-events:none!important';
    call(setCss, call(styleOf, holder), [css]);
    var copyCss = 'position:absolute;left:0;top:0;margin:0;border:0;' +
        'box-sizing:content-box;display:block;';
    for (var i = 0; i < MIRRORED.length; i++)
      copyCss += MIRRORED[i] + ':' + styleValue(style, MIRRORED[i]) + ';';
    copyCss += 'width:' + max((call(clientWidth, el) || 0) -
        px(style, 'padding-left') - px(style, 'padding-right'), 0) + 'px';
    call(setCss, call(styleOf, copy), [copyCss]);
    call(appendChild, copy, [call(createText, doc, [value])]);
    call(appendChild, shadow, [copy]);
    call(appendChild, root, [holder]);
    var dx = box.left + (call(clientLeft, el) || 0) - (call(scrollLeft, el) || 0);
    var dy = box.top + (call(clientTop, el) || 0) - (call(scrollTop, el) || 0);
    var out = nodeRects(copy, from, to, dx, dy);
    call(removeChild, root, [holder]);
    return out;
  }

  function sendComposition(start, end, bounds, inFrame) {
    var msg = {type: 'composition', start: start, end: end, bounds: bounds};
    if (inFrame) msg.in_frame = true;
    var text = stringify(msg);
    if (text === lastComposition) return;
    lastComposition = text;
    post(msg);
  }

  function measureComposition() {
    var c = composing;
    if (!c) return;
    var from = c.start, to = c.start + c.length, rects = null;
    if (c.kind === 'editable') {
      rects = nodeRects(c.el, from, to, 0, 0);
    } else {
      var value = valueOf(c.el, c.kind);
      if (to > value.length) return;
      rects = c.kind === 'input' ? fieldRects(c.el, value, from, to)
                                 : areaRects(c.el, value, from, to);
    }
    if (!rects) return;
    var offset = frameOffset(), inFrame = !offset;
    if (inFrame) offset = [0, 0];
    for (var i = 0; i < rects.length; i++) {
      var r = rects[i];
      rects[i] = [round((r[0] + offset[0]) * 100) / 100,
                  round((r[1] + offset[1]) * 100) / 100,
                  round(r[2] * 100) / 100, round(r[3] * 100) / 100];
    }
    sendComposition(from, to, rects, inFrame);
  }

  // A scroll of the document, of a box around the field, of the field
  // itself or of a (same-origin) document around this frame moves the
  // composed characters: they are measured again, once per task. Scroll
  // events do not bubble, but a window's capture phase sees them all; the
  // windows are watched only while a composition runs.
  var unlisten = EventTarget.prototype.removeEventListener;
  var scrollWatched = [], remeasure = false;
  function scrolled() {
    if (!composing || remeasure) return;
    remeasure = true;
    // A listener on a parent's window must not throw there (this frame may
    // be gone).
    try {
      apply(setTimeoutFn, win, [function() {
        remeasure = false;
        measureComposition();
      }, 0]);
    } catch (e) {
      remeasure = false;
    }
  }
  function watchScrolls(on) {
    for (var i = 0; i < scrollWatched.length; i++)
      call(unlisten, scrollWatched[i], ['scroll', scrolled, true]);
    scrollWatched = [];
    if (!on) return;
    var w = win;
    try {
      for (;;) {
        call(listen, w, ['scroll', scrolled, true]);
        scrollWatched[scrollWatched.length] = w;
        if (w === w.top || !w.frameElement) break;
        w = w.parent;
      }
    } catch (e) {}
  }

  apply(listen, win, ['compositionstart', function(e) {
    if (!e.isTrusted) return;
    var el = call(targetOf, e), kind = kindOf(el);
    composing = kind ? {el: el, kind: kind, start: startOf(el, kind), length: 0}
                     : null;
    lastComposition = '';
    watchScrolls(!!composing);
  }, true]);
  apply(listen, win, ['compositionupdate', function(e) {
    if (!e.isTrusted || !composing) return;
    var data = call(dataOf, e);
    composing.length = typeof data === 'string' ? data.length : 0;
    // The field shows the new text only once the event is over.
    apply(setTimeoutFn, win, [measureComposition, 0]);
  }, true]);
  // Chromium dispatches the end of a committed composition untrusted, so a
  // page could make one up: the engine reports the end itself, from its own
  // IME calls. Scrolls are let go at any end: a page that makes one up only
  // stops the measuring of its own composition on scrolls.
  apply(listen, win, ['compositionend', function(e) {
    if (e.isTrusted) composing = null;
    watchScrolls(false);
  }, true]);
})();

// --- Whole-document snapshots (VisitDOM) ------------------------------
// The document as <node> objects in tree order, each naming its parent by
// index. Markup and inner text cost time in proportion to their subtree, so
// they are carried while a budget lasts. Walks without recursion (a deep
// document must not overflow the stack) and with the DOM's own getters,
// taken now, so page scripts that replace them do not change the walk.
// The JSON text goes out in pieces (a bridge message must stay small): the
// request at offset 0 takes the snapshot, each answer gives the offset of
// the next piece until it is done.
var snapshotDocument = (function() {
  var MAX_NODES = 200000, TEXT_BUDGET = 4 * 1024 * 1024, CUT = 65536;
  var PIECE = 16384, pending = null;
  var describe = Object.getOwnPropertyDescriptor;
  function getter(Ctor, name) {
    for (var p = Ctor && Ctor.prototype; p; p = Object.getPrototypeOf(p)) {
      var d = describe(p, name);
      if (d) return d.get;
    }
    return undefined;
  }
  var nodeType = getter(Node, 'nodeType'), nodeName = getter(Node, 'nodeName'),
      nodeValue = getter(Node, 'nodeValue'),
      firstChild = getter(Node, 'firstChild'),
      nextSibling = getter(Node, 'nextSibling'),
      tagName = getter(Element, 'tagName'),
      attrs = getter(Element, 'attributes'),
      outerHTML = getter(Element, 'outerHTML'),
      innerText = getter(HTMLElement, 'innerText'),
      activeElement = getter(Document, 'activeElement'),
      docElement = getter(Document, 'documentElement'),
      bodyOf = getter(Document, 'body'), headOf = getter(Document, 'head'),
      titleOf = getter(Document, 'title'), baseURI = getter(Node, 'baseURI'),
      contentType = getter(Document, 'contentType');
  var getSelection = win.getSelection, selProto = Selection.prototype;
  var rangeCount = getter(Selection, 'rangeCount'),
      isCollapsed = getter(Selection, 'isCollapsed'),
      getRangeAt = selProto.getRangeAt, selText = selProto.toString,
      cloneContents = Range.prototype.cloneContents,
      startOffset = getter(Range, 'startOffset'),
      endOffset = getter(Range, 'endOffset');
  var createElement = Document.prototype.createElement,
      appendChild = Node.prototype.appendChild,
      innerHTML = getter(Element, 'innerHTML');
  function get(fn, node) {
    try { return fn ? apply(fn, node, []) : undefined; } catch (e) {}
    return undefined;
  }
  function str(v) { return typeof v === 'string' ? v : ''; }

  function take() {
    var budget = TEXT_BUDGET;
    function costly(fn, node) {
      if (budget <= 0) return '';
      var text = str(get(fn, node));
      budget -= text.length;
      return cut(text, CUT);
    }
    var nodes = [], index = new MapCtor(), truncated = false;
    var root = get(docElement, doc);
    var rootMarkup = root ? costly(outerHTML, root) : '';
    var stack = [doc], parents = [-1];
    while (stack.length) {
      var node = stack.pop(), parent = parents.pop();
      if (nodes.length >= MAX_NODES) { truncated = true; break; }
      var type = get(nodeType, node) | 0;
      var entry = {type: type, name: str(get(nodeName, node)), value: '',
                   tag: '', editable: false, form_control_type: '',
                   attributes: {}, inner_text: '', markup: '',
                   parent: parent};
      if (type === 1) {
        var tag = str(get(tagName, node)), control = '';
        if (tag === 'INPUT' || tag === 'SELECT' || tag === 'BUTTON')
          control = StringCtor(node.type || '');
        else if (tag === 'TEXTAREA')
          control = 'textarea';
        entry.tag = tag;
        entry.form_control_type = control;
        entry.editable = isEditable(node);
        var list = get(attrs, node) || [];
        for (var a = 0; a < list.length; a++)
          entry.attributes[list[a].name] = list[a].value;
        // A password never leaves the page.
        if (control !== 'password') {
          entry.value = cut(typeof node.value === 'string' ? node.value : '',
                            CUT);
          entry.inner_text = costly(innerText, node);
          entry.markup = node === root ? rootMarkup : costly(outerHTML, node);
        }
      } else if (type === 9) {
        entry.markup = rootMarkup;
      } else {
        entry.value = cut(str(get(nodeValue, node)), CUT);
      }
      mset(index, node, nodes.length);
      nodes.push(entry);
      var children = [];
      for (var c = get(firstChild, node); c; c = get(nextSibling, c))
        children.push(c);
      for (var k = children.length - 1; k >= 0; k--) {
        stack.push(children[k]);
        parents.push(nodes.length - 1);
      }
    }
    function at(node) {
      var i = node ? mget(index, node) : undefined;
      return i === undefined ? -1 : i;
    }
    var focused = get(activeElement, doc);
    if (focused === get(bodyOf, doc) || focused === root) focused = null;
    var kind = str(get(contentType, doc));
    var out = {doc_type: kind === 'application/xhtml+xml' ? 2
                   : kind === 'text/html' || doc instanceof HTMLDocument ? 1
                   : 0,
               title: str(get(titleOf, doc)), base_url: str(get(baseURI, doc)),
               head: at(get(headOf, doc)), body: at(get(bodyOf, doc)),
               focused: at(focused), selection: null, truncated: truncated,
               nodes: nodes};
    try {
      var sel = apply(getSelection, win, []);
      if (sel && get(rangeCount, sel) > 0 && !get(isCollapsed, sel)) {
        var range = apply(getRangeAt, sel, [0]);
        var holder = apply(createElement, doc, ['div']);
        apply(appendChild, holder, [apply(cloneContents, range, [])]);
        out.selection = {start: get(startOffset, range) | 0,
                         end: get(endOffset, range) | 0,
                         text: cut(str(apply(selText, sel, [])), CUT),
                         markup: cut(str(get(innerHTML, holder)), CUT)};
      }
    } catch (e) {}
    return stringify(out);
  }

  return function(m) {
    var offset = +m.offset || 0;
    if (offset === 0) pending = take();
    if (pending === null || offset < 0 || offset > pending.length) {
      pending = null;
      return {type: 'call_result', call: m.call,
              exception: exceptionData(new ErrorCtor('no snapshot'))};
    }
    var end = Math.min(offset + PIECE, pending.length);
    // A piece never ends inside a surrogate pair.
    var last = pending.charCodeAt(end - 1);
    if (end < pending.length && last >= 0xD800 && last <= 0xDBFF) end--;
    var piece = pending.slice(offset, end), done = end >= pending.length;
    if (done) pending = null;
    return {type: 'call_result', call: m.call,
            result: {text: piece, next: end, done: done}};
  };
})();

// The document is announced, and waits until the renderer host has set it
// up: its globals exist before the page's first script runs. A document that
// existed before the script was registered is announced from a task of its
// own (a prompt opened while Chromium runs the registration can hang it),
// except the blank page a new view starts with: it is about to be replaced,
// and a prompt opened just as its navigation starts hangs Chromium too.
function announce() {
  pump(exchange({type: 'context_created'}),
       function() { return contextReady; });
}
if (doc.readyState !== 'complete')
  announce();
else if (doc.URL !== 'about:blank')
  apply(setTimeoutFn, win, [announce, 0]);
})();
//# sourceURL=page-bridge.js
)js";

std::string Quoted(const char* text) {
  std::string out = "\"";
  // Stops at the first zero byte, so the input cannot carry one.
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Either character left bare would end the literal early or start an escape.
    if (c == '"' || c == '\\') {
      out += '\\';
      // The character itself follows its backslash, so the script sees the original character.
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      // Bytes of a UTF-8 sequence are all above 0x7f, so none of them is a quote, backslash or
      // control byte and they pass through whole.
      out += static_cast<char>(c);
    }
  }
  // Adds the closing quote; an empty input gives two quote characters.
  return out + "\"";
}

// Replaces each occurrence of from in *text with to, left to right. The search resumes after the
// inserted text, so a to that contains from is not replaced again and the loop cannot run forever.
void ReplaceAll(std::string* text,
                const std::string& from,
                const std::string& to) {
  // Example: "$URL$" found at position p is replaced by the 38-character quoted URL (36 characters
  // plus two quotes), and the next search starts at p + 38.
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    // replace shifts the rest of the text, which is why the next search position counts to.size()
    // and not from.size().
    text->replace(at, from.size(), to);
  }
}

}  // namespace

// Returns the filled-in script; every call gives a reference to the same string. Once running, the
// script announces its document with a context_created message and pumps exchanges until a
// context_ready message has set its globals and run its extensions, whose "native function
// NAME();" declarations become variables bound to host functions. It announces at once while the
// document is still loading, from a zero-delay timer when the document is already complete, and
// not at all for a complete about:blank document.
const std::string& PageBridgeScript() {
  // A function-local static set by a lambda: the language runs the lambda once, even if the first
  // calls come from several threads at the same time, and later calls only read the pointer. The
  // string is made with new and never deleted, so the reference stays valid even while statics are
  // destroyed at exit.
  static const std::string* const script = [] {
    // Copies the raw literal. The script returns at once in a document whose protocol is
    // chrome-error:. Its text ends with a sourceURL naming page-bridge.js, and parseStack drops
    // frames of that script, so stacks sent with native calls and with exceptions caught during
    // call_function or eval start in page code; uncaught error reports keep every frame.
    auto* text = new std::string(kScript);
    // MARKER is used only by prompted(): a message body longer than 8000 UTF-16 units goes in
    // pieces of 8000, each shortened by one if it would end on a high surrogate. Trace: a
    // 20000-unit body gives two "+" pieces covering units 0 to 8000 and 8000 to 16000, then a last
    // prompt with the remaining 4000; if any earlier prompt returns a non-string, the whole send
    // gives null.
    ReplaceAll(text, "$MARKER$", Quoted(kPageBridgeMarker));
    // BINDING feeds post(), the one-way channel. Its reports: focus changes (only when the element
    // differs from the last one reported), context menus the page did not cancel, uncaught errors,
    // storage quota requests, one drag_operation per trusted dragenter or dragover, and
    // composition rectangles only when their JSON differs from the last sent. Element data is cut
    // to 65536 UTF-16 units without splitting a surrogate pair, and a password field's value,
    // inner text and markup go out empty.
    ReplaceAll(text, "$BINDING$", Quoted(kPageBridgeBindingName));
    // DELIVER feeds pump(), which serves native_result, context_ready, call_function, eval,
    // dom_snapshot, set_global, delete_global and quota_result messages; a reply goes back through
    // exchange, whose answer is the next message, and when a message needs no reply the loop ends
    // once its condition holds or else sends a wait message. dom_snapshot answers with pieces of
    // at most 16384 units of one JSON snapshot, taken at offset 0, of at most 200000 nodes, with
    // markup and inner text read until 4*1024*1024 characters are spent.
    ReplaceAll(text, "$DELIVER$", Quoted(kPageBridgeDeliverName));
    // URL is the target of send(): a synchronous POST whose response text counts only with status
    // 200. A document whose URL starts with "about:blank", a missing XHR method or getter, or one
    // request that throws or gets another status moves that document to prompts for good. An
    // answer not starting with the secret is dropped; a non-string answer closes the exchange, and
    // every later exchange in that document returns null at once.
    ReplaceAll(text, "$URL$", Quoted(kPageBridgeUrl));
    // Each placeholder occurs once in the script, on the line that declares MARKER, BINDING,
    // DELIVER and URL, so each call above makes a single replacement and leaves the rest of the
    // text as it is.
    return text;
  }();
  // The returned text moves values in encode()'s form: null, booleans, strings and finite numbers
  // as themselves; NaN, infinities, undefined, symbols, window and dates as tagged objects; other
  // objects and functions by a numeric handle the page keeps, with own properties copied eight
  // levels deep and cycles cut at the handle. Host values come back by id, and host functions as
  // wrappers that send native_call and pump until the matching native_result arrives.
  return *script;
}

}  // namespace cef_internal

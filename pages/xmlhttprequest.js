// The built-in pages' XMLHttpRequest class, over the program's own network layer. Evaluates to a
// function of the native bridge that answers the class. The bridge's send(method, url, headerPairs,
// body, timeout, withCredentials, async, handler) starts a request and answers its number;
// handler(kind, ...) hears "response" (status, statusText, header lines), "data", "done" (text),
// "error", "timeout" and "accessError"; abort(number) cancels.
(function (bridge) {
    'use strict';
    var UNSENT = 0, OPENED = 1, HEADERS_RECEIVED = 2, LOADING = 3, DONE = 4;
    var forbiddenHeader = /^(accept-charset|accept-encoding|access-control-request-headers|access-control-request-method|connection|content-length|cookie|cookie2|date|dnt|expect|host|keep-alive|origin|referer|te|trailer|transfer-encoding|upgrade|via|proxy-.*|sec-.*)$/i;
    var token = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
    var hiddenResponseHeader = /^set-cookie2?$/i;
    var state = new WeakMap();

    function domError(name, message) {
        var error = new Error(message);
        error.name = name;
        return error;
    }

    function XMLHttpRequest() {
        state.set(this, {
            readyState: UNSENT, status: 0, statusText: '', responseText: '', headerLines: [],
            requestHeaders: [], method: '', url: '', async: true, sent: false, request: 0,
            withCredentials: false, timeout: 0, listeners: {}
        });
        this.onreadystatechange = null;
        this.onload = null;
        this.onerror = null;
        this.onabort = null;
        this.ontimeout = null;
        this.onloadend = null;
    }

    function fire(xhr, type) {
        var handler = xhr['on' + type];
        if (typeof handler === 'function')
            handler.call(xhr, { type: type, target: xhr });
        var listeners = (state.get(xhr).listeners[type] || []).slice();
        for (var i = 0; i < listeners.length; ++i)
            listeners[i].call(xhr, { type: type, target: xhr });
    }

    function changeState(xhr, readyState) {
        state.get(xhr).readyState = readyState;
        fire(xhr, 'readystatechange');
    }

    function finishWith(xhr, kind) {
        var s = state.get(xhr);
        s.request = 0;
        s.sent = false;
        if (kind !== 'load') {
            s.status = 0;
            s.statusText = '';
            s.responseText = '';
            s.headerLines = [];
        }
        changeState(xhr, DONE);
        fire(xhr, kind);
        fire(xhr, 'loadend');
    }

    XMLHttpRequest.UNSENT = UNSENT;
    XMLHttpRequest.OPENED = OPENED;
    XMLHttpRequest.HEADERS_RECEIVED = HEADERS_RECEIVED;
    XMLHttpRequest.LOADING = LOADING;
    XMLHttpRequest.DONE = DONE;

    var proto = XMLHttpRequest.prototype;
    proto.UNSENT = UNSENT;
    proto.OPENED = OPENED;
    proto.HEADERS_RECEIVED = HEADERS_RECEIVED;
    proto.LOADING = LOADING;
    proto.DONE = DONE;

    ['readyState', 'status', 'statusText', 'responseText'].forEach(function (name) {
        Object.defineProperty(proto, name, { get: function () { return state.get(this)[name]; }, enumerable: true, configurable: true });
    });
    Object.defineProperty(proto, 'response', { get: function () { return state.get(this).responseText; }, enumerable: true, configurable: true });
    Object.defineProperty(proto, 'responseType', { get: function () { return ''; }, set: function () {}, enumerable: true, configurable: true });
    Object.defineProperty(proto, 'responseXML', { get: function () { return null; }, enumerable: true, configurable: true });
    Object.defineProperty(proto, 'withCredentials', {
        get: function () { return state.get(this).withCredentials; },
        set: function (value) {
            var s = state.get(this);
            if (s.sent || (s.readyState !== UNSENT && s.readyState !== OPENED))
                throw domError('InvalidStateError', 'withCredentials cannot change once sent');
            s.withCredentials = !!value;
        },
        enumerable: true, configurable: true
    });
    Object.defineProperty(proto, 'timeout', {
        get: function () { return state.get(this).timeout; },
        set: function (value) { state.get(this).timeout = Math.max(0, Number(value) || 0); },
        enumerable: true, configurable: true
    });

    proto.open = function (method, url, async) {
        if (arguments.length < 2)
            throw new TypeError('open needs a method and a URL');
        method = String(method);
        if (!token.test(method))
            throw domError('SyntaxError', 'invalid method ' + method);
        if (/^(connect|trace|track)$/i.test(method))
            throw domError('SecurityError', 'method ' + method + ' is not allowed');
        if (/^(delete|get|head|options|post|put)$/i.test(method))
            method = method.toUpperCase();
        var s = state.get(this);
        if (s.request)
            bridge.abort(s.request);
        s.method = method;
        s.url = String(url);
        s.async = arguments.length < 3 || async === undefined ? true : !!async;
        s.requestHeaders = [];
        s.sent = false;
        s.request = 0;
        s.status = 0;
        s.statusText = '';
        s.responseText = '';
        s.headerLines = [];
        changeState(this, OPENED);
    };

    proto.setRequestHeader = function (name, value) {
        var s = state.get(this);
        if (s.readyState !== OPENED || s.sent)
            throw domError('InvalidStateError', 'setRequestHeader needs an opened request');
        name = String(name);
        value = String(value);
        if (!token.test(name))
            throw domError('SyntaxError', 'invalid header name ' + name);
        if (forbiddenHeader.test(name))
            return;
        for (var i = 0; i < s.requestHeaders.length; ++i) {
            if (s.requestHeaders[i][0].toLowerCase() === name.toLowerCase()) {
                s.requestHeaders[i][1] += ', ' + value;
                return;
            }
        }
        s.requestHeaders.push([name, value]);
    };

    proto.send = function (body) {
        var xhr = this;
        var s = state.get(xhr);
        if (s.readyState !== OPENED || s.sent)
            throw domError('InvalidStateError', 'send needs an opened request');
        var text = null;
        if (s.method !== 'GET' && s.method !== 'HEAD' && body !== undefined && body !== null) {
            text = String(body);
            var hasType = s.requestHeaders.some(function (pair) { return pair[0].toLowerCase() === 'content-type'; });
            if (!hasType)
                s.requestHeaders.push(['Content-Type', 'text/plain;charset=UTF-8']);
        }
        var pairs = [];
        s.requestHeaders.forEach(function (pair) { pairs.push(pair[0], pair[1]); });
        s.sent = true;
        var handler = function (kind, a, b, c) {
            if (state.get(xhr).request !== number && number !== undefined)
                return;
            if (kind === 'response') {
                s.status = a;
                s.statusText = b;
                s.headerLines = c ? c.split('\r\n').filter(function (line) { return line.length; }) : [];
                changeState(xhr, HEADERS_RECEIVED);
            } else if (kind === 'data') {
                if (s.readyState !== LOADING)
                    changeState(xhr, LOADING);
            } else if (kind === 'done') {
                s.responseText = a;
                if (s.readyState !== LOADING)
                    changeState(xhr, LOADING);
                finishWith(xhr, 'load');
            } else if (kind === 'timeout') {
                finishWith(xhr, 'timeout');
            } else {
                finishWith(xhr, 'error');
            }
        };
        var number;
        number = bridge.send(s.method, s.url, pairs, text, s.timeout, s.withCredentials, s.async, handler);
        if (s.sent && s.readyState !== DONE)
            s.request = number;
    };

    proto.abort = function () {
        var s = state.get(this);
        if (s.request) {
            bridge.abort(s.request);
            s.request = 0;
        }
        if ((s.readyState === OPENED && s.sent) || s.readyState === HEADERS_RECEIVED || s.readyState === LOADING)
            finishWith(this, 'abort');
        s.sent = false;
        s.readyState = UNSENT;
    };

    proto.getResponseHeader = function (name) {
        var s = state.get(this);
        if (s.readyState < HEADERS_RECEIVED)
            return null;
        name = String(name).toLowerCase();
        if (hiddenResponseHeader.test(name))
            return null;
        var values = [];
        s.headerLines.forEach(function (line) {
            var colon = line.indexOf(':');
            if (colon > 0 && line.slice(0, colon).trim().toLowerCase() === name)
                values.push(line.slice(colon + 1).trim());
        });
        return values.length ? values.join(', ') : null;
    };

    proto.getAllResponseHeaders = function () {
        var s = state.get(this);
        if (s.readyState < HEADERS_RECEIVED)
            return '';
        return s.headerLines.filter(function (line) {
            return !hiddenResponseHeader.test(line.slice(0, line.indexOf(':')).trim());
        }).map(function (line) { return line + '\r\n'; }).join('');
    };

    proto.overrideMimeType = function () {};

    proto.addEventListener = function (type, listener) {
        var listeners = state.get(this).listeners;
        (listeners[type] = listeners[type] || []);
        if (typeof listener === 'function' && listeners[type].indexOf(listener) < 0)
            listeners[type].push(listener);
    };
    proto.removeEventListener = function (type, listener) {
        var list = state.get(this).listeners[type] || [];
        var at = list.indexOf(listener);
        if (at >= 0)
            list.splice(at, 1);
    };

    return XMLHttpRequest;
})

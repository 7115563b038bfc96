// The base64 encoding script and the icon sprite injectors (emoticons.js and the login page's own),
// run under node against a small stand-in DOM.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const pages = path.join(__dirname, "..", "..", "..", "pages");
const read = (name) => fs.readFileSync(path.join(pages, name), "utf8");

function base64Encode() {
    const context = vm.createContext({});
    vm.runInContext(read("base64.js"), context);
    return context.base64_encode;
}

test("base64_encode: the low byte of each UTF-16 unit, standard alphabet, padded", () => {
    const encode = base64Encode();
    const every = Array.from({ length: 256 }, (_, i) => String.fromCharCode(i)).join("");
    const account = JSON.stringify({ username: "viewer", password: "a+b/c?" });
    const cases = [
        ["abc", "YWJj"], ["ab", "YWI="], ["a", "YQ=="], ["", ""],
        ["\u00e9", "6Q=="], ["中", "LQ=="], ["\u4e2d\u00e9x", Buffer.from([0x2d, 0xe9, 0x78]).toString("base64")],
        [every, Buffer.from(every, "latin1").toString("base64")],
        [account, Buffer.from(account).toString("base64")],
    ];
    for (const [input, expected] of cases)
        assert.strictEqual(encode(input), expected, JSON.stringify(input));
    assert.throws(() => encode(null), { name: "TypeError" });
});

test("base64.js is one line of ASCII without a line end", () => {
    const text = read("base64.js");
    assert.match(text, /^[\x20-\x7e]+$/);
});

// A document with a body and a list of script elements, recording what the injector does.
function stage({ readyState = "interactive", injectcss = null, bodyChildren = 1 } = {}) {
    const timers = [];
    const listeners = [];
    const written = [];
    const body = {
        childNodes: Array.from({ length: bodyChildren }, (_, i) => ({ name: "child" + i })),
        get firstChild() { return this.childNodes[0] || null; },
        insertBefore(node, before) { this.childNodes.splice(this.childNodes.indexOf(before), 0, node); },
        appendChild(node) { this.childNodes.push(node); },
    };
    const lastScript = { getAttribute: (name) => (name === "data-injectcss" ? injectcss : null) };
    const document = {
        readyState,
        body,
        getElementsByTagName: (name) => (name === "script" ? [{ getAttribute: () => null }, lastScript] : []),
        createElement: () => {
            const div = { markup: "" };
            Object.defineProperty(div, "innerHTML", { set(text) { div.markup = text; } });
            div.getElementsByTagName = (name) => {
                if (name !== "svg" || !div.markup.startsWith("<svg>"))
                    return [];
                const svg = { name: "sprite", markup: div.markup, attributes: {}, style: {} };
                svg.setAttribute = (key, value) => { svg.attributes[key] = value; };
                return [svg];
            };
            return div;
        },
        write: (text) => written.push(text),
        addEventListener: (type, listener) => listeners.push([type, listener]),
        removeEventListener: (type, listener) => {
            const at = listeners.findIndex(([t, l]) => t === type && l === listener);
            if (at >= 0)
                listeners.splice(at, 1);
        },
    };
    const context = vm.createContext({ document, console, setTimeout: (fn, delay) => timers.push([fn, delay]) });
    context.window = context;
    return {
        context, body, timers, listeners, written,
        run(source) { vm.runInContext(source, context); },
        runTimers() { timers.splice(0).forEach(([fn]) => fn()); },
    };
}

function symbols(markup) {
    return [...markup.matchAll(/<symbol id="([^"]*)" viewBox="([^"]*)">(.*?)<\/symbol>/g)]
        .map(([, id, viewBox, inner]) => ({ id, viewBox, paths: (inner.match(/<path /g) || []).length, fills: new Set(inner.match(/fill="[^"]*"/g) || []).size }));
}

const square = "0 0 1024 1024";
const emoticonIds = [""].concat(Array.from({ length: 35 }, (_, i) => String(i + 1)));
const emoticonWide = { 2: "0 0 1035 1024", 15: "0 0 1043 1024", 29: "0 0 1037 1024", 35: "0 0 1026 1024" };
const loginIcons = [
    ["icon-stop", square], ["icon-setting", square], ["icon-pause", square], ["icon-qrcode", "0 0 1025 1024"],
    ["icon-arrowleftdoublecircle324", square], ["icon-arrowrightdoublecircle325", "0 0 1025 1024"],
    ["icon-clear", square], ["icon-PlayFilled", square], ["icon-more", square], ["icon-loop-alt", square],
];

const emoticonScript = read("emoticons.js");
const loginSpriteScript = read("login.html").match(/<script>\n([\s\S]*?)<\/script>/)[1];
const injectors = [
    ["emoticons.js", emoticonScript, emoticonIds.map((id) => ["icon-Expression_" + id, emoticonWide[id] || square])],
    ["the login page's sprite", loginSpriteScript, loginIcons],
];

test("emoticons.js: a byte-order mark, the name comment, then the script on one line", () => {
    const bytes = fs.readFileSync(path.join(pages, "emoticons.js"));
    assert.deepStrictEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lines = emoticonScript.replace(/^\ufeff/, "").split("\n");
    assert.strictEqual(lines[0], "/* Quillorbit Expression 1.0 */");
    assert.strictEqual(lines.length, 2);
});

for (const [name, source, expected] of injectors) {
    test(`${name}: a hidden sprite of its symbols goes first into body after a zero timer`, () => {
        const page = stage();
        page.run(source);
        assert.strictEqual(page.timers.length, 1);
        assert.strictEqual(page.timers[0][1], 0);
        assert.strictEqual(page.body.childNodes.length, 1, "nothing before the timer");
        page.runTimers();
        const svg = page.body.firstChild;
        assert.strictEqual(svg.name, "sprite");
        assert.deepStrictEqual(svg.attributes, { "aria-hidden": "true" });
        assert.deepStrictEqual({ ...svg.style }, { position: "absolute", width: 0, height: 0, overflow: "hidden" });
        const found = symbols(svg.markup);
        assert.deepStrictEqual(found.map((s) => [s.id, s.viewBox]), expected);
        assert.ok(found.every((s) => s.paths >= 1));
        assert.deepStrictEqual(page.written, []);
    });
}

test("emoticons.js: every symbol is a picture of several paths in several colours", () => {
    const page = stage();
    page.run(emoticonScript);
    page.runTimers();
    for (const symbol of symbols(page.body.firstChild.markup)) {
        assert.ok(symbol.paths >= 5, symbol.id);
        assert.ok(symbol.fills >= 3, symbol.id);
    }
});

test("the style is written only for a non-empty data-injectcss, once per window", () => {
    for (const [injectcss, styles] of [[null, 0], ["", 0], ["1", 1]]) {
        const page = stage({ injectcss });
        page.run(emoticonScript);
        page.run(emoticonScript);
        assert.strictEqual(page.written.length, styles, String(injectcss));
        if (styles)
            assert.match(page.written[0], /^<style>\.svgfont \{display: inline-block;width: 1em;height: 1em;fill: currentColor;vertical-align: -0\.1em;font-size:16px;\}<\/style>$/);
        // Each run inserts its own sprite.
        page.runTimers();
        assert.strictEqual(page.body.childNodes.filter((n) => n.name === "sprite").length, 2);
    }
});

test("a document still loading gets the sprite at DOMContentLoaded, and the listener goes", () => {
    const page = stage({ readyState: "loading", bodyChildren: 0 });
    page.run(loginSpriteScript);
    assert.strictEqual(page.timers.length, 0);
    assert.strictEqual(page.listeners.length, 1);
    const [type, listener] = page.listeners[0];
    assert.strictEqual(type, "DOMContentLoaded");
    listener();
    assert.strictEqual(page.listeners.length, 0);
    // An empty body gets it appended.
    assert.strictEqual(page.body.childNodes.length, 1);
    assert.strictEqual(page.body.firstChild.name, "sprite");
});

test("a failing style write is logged, and the sprite still comes", () => {
    const page = stage({ injectcss: "yes" });
    const logged = [];
    page.context.console = { log: (e) => logged.push(String(e)) };
    page.context.document.write = () => { throw new Error("no write"); };
    page.run(emoticonScript);
    assert.deepStrictEqual(logged, ["Error: no write"]);
    page.runTimers();
    assert.strictEqual(page.body.firstChild.name, "sprite");
});

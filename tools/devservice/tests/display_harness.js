// Runs the display page's script (from standard input) against a small stand-in DOM, feeds it the
// comments given as JSON in argv[2] one after another, and prints what it drew and acknowledged.
"use strict";
const vm = require("vm");

class Node {
    constructor(tag, ns) {
        this.tagName = tag; this.namespaceURI = ns || null; this.children = []; this.attributes = {};
        this.style = {}; this.listeners = {}; this.parentNode = null; this.textContent = ""; this.className = "";
    }
    appendChild(child) { child.parentNode = this; this.children.push(child); return child; }
    removeChild(child) { this.children.splice(this.children.indexOf(child), 1); child.parentNode = null; return child; }
    setAttribute(name, value) { this.attributes[name] = String(value); }
    setAttributeNS(ns, name, value) { this.attributes[name] = String(value); }
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); }
    get offsetWidth() { return 200; }
    get offsetHeight() { return Math.round(parseFloat(this.style.fontSize || "16") * 1.25); }
}

const stage = new Node("div");
stage.clientWidth = 1280; stage.clientHeight = 720;
const acks = [];
const frames = [];
const timers = [];
const logs = [];
const window = {
    innerWidth: 1280, innerHeight: 720,
    quillorbit: { websocket: { onmessage: null, ack: (uuid) => acks.push(uuid) } },
    requestAnimationFrame: (fn) => frames.push(fn),
};
const context = {
    window, console: { log: (text) => logs.push(String(text)) },
    document: {
        getElementById: (id) => (id === "stage" ? stage : null),
        createElement: (tag) => new Node(tag),
        createElementNS: (ns, tag) => new Node(tag, ns),
    },
    setTimeout: (fn, ms) => timers.push({ fn, ms }),
};

function describe(node) {
    return {
        tag: node.tagName, text: node.textContent, className: node.className, style: { ...node.style },
        attributes: node.attributes, children: node.children.map(describe),
    };
}

let source = "";
process.stdin.on("data", (chunk) => { source += chunk; });
process.stdin.on("end", () => {
    vm.runInNewContext(source, context);
    const out = { onmessageSet: typeof window.quillorbit.websocket.onmessage === "function", steps: [] };
    for (const [data, uuid] of JSON.parse(process.argv[2])) {
        window.quillorbit.websocket.onmessage(data, uuid);
        const acksBeforeFrame = acks.length;
        frames.splice(0).forEach((fn) => fn());
        timers.filter((t) => t.ms === 100).forEach((t) => t.fn()); // the fallback must not ack twice
        out.steps.push({ acksBeforeFrame, acks: acks.slice(), shown: stage.children.map(describe) });
    }
    timers.splice(0).forEach((t) => t.fn());
    out.leftAfterFlight = stage.children.length;
    out.logs = logs;
    process.stdout.write(JSON.stringify(out));
});

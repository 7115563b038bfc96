// Runs the display page's script (from standard input) against a small stand-in DOM with a fake clock,
// plays the actions in the JSON file argv[2], and prints a snapshot for every "snapshot" action:
//   ["message", data, uuid]   the client hands the page a message
//   ["frames", n]             n animation frames, 16 ms apart (a page that asked for none gets none)
//   ["wait", ms]              time passes without frames; timers that fall due run
//   ["snapshot"]              what is acknowledged, drawn and asked for now
"use strict";
const vm = require("vm");

class Node {
    constructor(tag, ns) {
        this.tagName = tag; this.namespaceURI = ns || null; this.children = []; this.attributes = {};
        this.style = {}; this.parentNode = null; this.textContent = ""; this.className = ""; this.animations = [];
    }
    appendChild(child) { child.parentNode = this; this.children.push(child); return child; }
    removeChild(child) {
        const at = this.children.indexOf(child);
        if (at < 0) throw new Error("removeChild of a node that is not a child");
        this.children.splice(at, 1); child.parentNode = null; return child;
    }
    setAttribute(name, value) { this.attributes[name] = String(value); }
    setAttributeNS(ns, name, value) { this.attributes[name] = String(value); }
    animate(keyframes, options) {
        const animation = { keyframes, options, startTime: null, cancelled: false, cancel() { this.cancelled = true; } };
        this.animations.push(animation);
        return animation;
    }
    // A layout read: the page must not make any.
    get offsetWidth() { layoutReads++; return 200; }
    get offsetHeight() { layoutReads++; return 40; }
    get clientWidth() { layoutReads++; return 1280; }
    get clientHeight() { layoutReads++; return 720; }
}

let clock = 1000;
let layoutReads = 0;
let frames = [];
let timers = [];
let timerIds = 0;
const stage = new Node("div");
const acks = [];
const logs = [];
const window = {
    innerWidth: 1280, innerHeight: 720,
    quillorbit: { websocket: { onmessage: null, ack: (uuid) => acks.push(uuid) } },
    requestAnimationFrame: (fn) => frames.push(fn),
};
const canvas = { getContext: () => ({ font: "", measureText(text) { return { width: 10 * text.length }; } }) };
const context = {
    window, console: { log: (text) => logs.push(String(text)) },
    performance: { now: () => clock },
    document: {
        timeline: { get currentTime() { return clock; } },
        getElementById: (id) => (id === "stage" ? stage : null),
        createElement: (tag) => (tag === "canvas" ? canvas : new Node(tag)),
        createElementNS: (ns, tag) => new Node(tag, ns),
    },
    setTimeout: (fn, ms) => { timers.push({ id: ++timerIds, fn, at: clock + ms }); return timerIds; },
    clearTimeout: (id) => { timers = timers.filter((t) => t.id !== id); },
};

function runDueTimers() {
    for (;;) {
        const due = timers.filter((t) => t.at <= clock).sort((a, b) => a.at - b.at)[0];
        if (!due) return;
        timers = timers.filter((t) => t !== due);
        due.fn();
    }
}

function describe(node) {
    return {
        tag: node.tagName, text: node.textContent, className: node.className, style: { ...node.style },
        attributes: node.attributes, children: node.children.map(describe),
        animations: node.animations.filter((a) => !a.cancelled).map((a) => ({ keyframes: a.keyframes, options: a.options, startTime: a.startTime })),
    };
}

let source = "";
process.stdin.on("data", (chunk) => { source += chunk; });
process.stdin.on("end", () => {
    vm.runInNewContext(source, context);
    const out = { onmessageSet: typeof window.quillorbit.websocket.onmessage === "function", snapshots: [] };
    for (const [action, ...args] of JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"))) {
        if (action === "message") {
            window.quillorbit.websocket.onmessage(args[0], args[1]);
        } else if (action === "frames") {
            for (let i = 0; i < args[0] && frames.length; i++) {
                clock += 16;
                runDueTimers();
                const due = frames;
                frames = [];
                due.forEach((fn) => fn());
            }
        } else if (action === "wait") {
            const end = clock + args[0];
            for (; clock < end; clock = Math.min(end, clock + 10))
                runDueTimers();
            runDueTimers();
        } else if (action === "snapshot") {
            out.snapshots.push({
                acks: acks.slice(), lines: stage.children.map(describe),
                frameAsked: frames.length > 0, timers: timers.length, layoutReads,
            });
        }
    }
    out.logs = logs;
    process.stdout.write(JSON.stringify(out));
});

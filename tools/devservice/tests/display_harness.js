// Runs a display page's script (from standard input) against a small stand-in DOM with a fake clock and
// a canvas that records what is on it, plays the actions in the JSON file argv[2], and prints a snapshot
// for every "snapshot" action:
//   ["message", data, uuid]   the client hands the page a message
//   ["frames", n]             n animation frames, 16 ms apart (a page that asked for none gets none)
//   ["wait", ms]              time passes without frames; timers that fall due run
//   ["snapshot"]              what is acknowledged and on the canvas now, and what is asked for
// The page holds emoticon symbols 3 and 15 (the client's sprite script puts them there).
"use strict";
const fs = require("fs");
const vm = require("vm");

let clock = 1000;
let frames = [];
let timers = [];
let timerIds = 0;
let layoutReads = 0;
const acks = [];
const logs = [];

// What is on the canvas since it was last cleared whole.
let drawn = [];
const context2d = {
    font: "10px sans-serif", fillStyle: "#000",
    measureText(text) { return { width: 10 * text.length }; },
    clearRect(x, y, w, h) {
        if (x <= 0 && y <= 0 && w >= canvas.width && h >= canvas.height) drawn = [];
        else throw new Error("partial clear");
    },
    fillText(text, x, y) { drawn.push({ op: "text", text, x, y, font: this.font, fill: this.fillStyle }); },
    drawImage(image, x, y, w, h) { drawn.push({ op: "image", src: image.src, x, y, w, h }); },
};
// Setting either size clears the canvas and resets its context, as in a browser.
const canvasSize = { width: 300, height: 150 };
const canvas = { getContext: (kind) => (kind === "2d" ? context2d : null) };
for (const side of ["width", "height"]) {
    Object.defineProperty(canvas, side, {
        get: () => canvasSize[side],
        set: (value) => {
            canvasSize[side] = value;
            drawn = [];
            context2d.font = "10px sans-serif";
            context2d.fillStyle = "#000";
        },
    });
}

class Symbol {
    constructor(id) { this.id = id; this.firstChild = { markup: `<path d="M${id}"/>`, nextSibling: null }; }
    getAttribute(name) { return name === "viewBox" ? "0 0 32 32" : null; }
}
const symbols = { "icon-Expression_3": new Symbol(3), "icon-Expression_15": new Symbol(15) };

const window = {
    get innerWidth() { return 1280; }, get innerHeight() { return 720; },
    quillorbit: { websocket: { onmessage: null, ack: (uuid) => acks.push(uuid) } },
    requestAnimationFrame: (fn) => frames.push(fn),
};
const context = {
    window, console: { log: (text) => logs.push(String(text)) },
    performance: { now: () => clock },
    document: {
        getElementById: (id) => (id === "stage" ? canvas : symbols[id] || null),
        createElement: () => { throw new Error("the page builds no elements"); },
        get body() { layoutReads++; return {}; },
    },
    XMLSerializer: class { serializeToString(node) { return node.markup; } },
    Image: class { constructor() { this.complete = true; this.naturalWidth = 32; } },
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

let source = "";
process.stdin.on("data", (chunk) => { source += chunk; });
process.stdin.on("end", () => {
    vm.runInNewContext(source, context);
    const out = { onmessageSet: typeof window.quillorbit.websocket.onmessage === "function", snapshots: [] };
    for (const [action, ...args] of JSON.parse(fs.readFileSync(process.argv[2], "utf8"))) {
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
                acks: acks.slice(), drawn: drawn.slice(), canvas: [canvas.width, canvas.height],
                frameAsked: frames.length > 0, timers: timers.length, layoutReads,
            });
        }
    }
    out.logs = logs;
    process.stdout.write(JSON.stringify(out));
});

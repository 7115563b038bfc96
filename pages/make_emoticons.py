#!/usr/bin/env python3
"""Writes emoticons.js: the sprite injector with 36 emoticon symbols of our own drawing.

Run it after changing the artwork: /usr/bin/python3 pages/make_emoticons.py
The output begins with a UTF-8 byte-order mark and its first line is the script's name comment; the
second line is the whole script.
"""

import os

# The symbols' ids: the unnumbered one, then 1 to 35. A few are wider than they are high.
IDS = [""] + [str(n) for n in range(1, 36)]
WIDE = {"2": 1035, "15": 1043, "29": 1037, "35": 1026}

INK = "#5b3413"
WHITE = "#ffffff"
BLUSH = "#ff8f7a"
TEAR = "#5cc3ff"
RED = "#e8413b"
TONGUE = "#ff6f7d"


def n(value):
    return ("%.1f" % value).rstrip("0").rstrip(".")


def circle(cx, cy, r):
    return f"M{n(cx - r)} {n(cy)}a{n(r)} {n(r)} 0 1 0 {n(2 * r)} 0a{n(r)} {n(r)} 0 1 0 {n(-2 * r)} 0z"


def ellipse(cx, cy, rx, ry):
    return f"M{n(cx - rx)} {n(cy)}a{n(rx)} {n(ry)} 0 1 0 {n(2 * rx)} 0a{n(rx)} {n(ry)} 0 1 0 {n(-2 * rx)} 0z"


def arc_band(x1, x2, y, depth, thickness):
    """A curved band from (x1, y) to (x2, y) bowing by depth (down when positive)."""
    cx = (x1 + x2) / 2
    return (f"M{n(x1)} {n(y)}Q{n(cx)} {n(y + 2 * depth)} {n(x2)} {n(y)}"
            f"L{n(x2)} {n(y + thickness)}Q{n(cx)} {n(y + 2 * depth + thickness * (1 if depth >= 0 else -1))} "
            f"{n(x1)} {n(y + thickness)}z")


def heart(cx, cy, s):
    return (f"M{n(cx)} {n(cy + s)}C{n(cx - 1.6 * s)} {n(cy)} {n(cx - s)} {n(cy - s)} {n(cx)} {n(cy - 0.4 * s)}"
            f"C{n(cx + s)} {n(cy - s)} {n(cx + 1.6 * s)} {n(cy)} {n(cx)} {n(cy + s)}z")


def star(cx, cy, r):
    import math
    points = []
    for k in range(10):
        radius = r if k % 2 == 0 else r * 0.45
        angle = math.pi / 2 + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy - radius * math.sin(angle)))
    return "M" + "L".join(f"{n(x)} {n(y)}" for x, y in points) + "z"


def drop(cx, cy, s):
    return (f"M{n(cx)} {n(cy - 1.6 * s)}C{n(cx + 0.4 * s)} {n(cy - 0.8 * s)} {n(cx + s)} {n(cy - 0.2 * s)} "
            f"{n(cx + s)} {n(cy + 0.3 * s)}a{n(s)} {n(s)} 0 0 1 {n(-2 * s)} 0C{n(cx - s)} {n(cy - 0.2 * s)} "
            f"{n(cx - 0.4 * s)} {n(cy - 0.8 * s)} {n(cx)} {n(cy - 1.6 * s)}z")


def bar(x1, y1, x2, y2, width):
    import math
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy) or 1
    ox, oy = -dy / length * width / 2, dx / length * width / 2
    return (f"M{n(x1 + ox)} {n(y1 + oy)}L{n(x2 + ox)} {n(y2 + oy)}L{n(x2 - ox)} {n(y2 - oy)}"
            f"L{n(x1 - ox)} {n(y1 - oy)}z")


# --- parts of a face: each gives (path, fill) pairs --------------------------------------------

def face(colour, shade):
    return [(circle(512, 512, 448), shade), (circle(512, 492, 420), colour),
            (ellipse(380, 250, 120, 60), "rgba(255,255,255,.35)")]


def eyes(kind):
    left, right, y = 352, 672, 420
    if kind == "dots":
        return [(circle(left, y, 52), INK), (circle(right, y, 52), INK)]
    if kind == "shiny":
        return [(circle(left, y, 72), INK), (circle(right, y, 72), INK),
                (circle(left + 22, y - 24, 22), WHITE), (circle(right + 22, y - 24, 22), WHITE)]
    if kind == "happy":
        return [(arc_band(left - 70, left + 70, y + 20, -50, 26), INK),
                (arc_band(right - 70, right + 70, y + 20, -50, 26), INK)]
    if kind == "closed":
        return [(arc_band(left - 70, left + 70, y - 10, 40, 26), INK),
                (arc_band(right - 70, right + 70, y - 10, 40, 26), INK)]
    if kind == "flat":
        return [(bar(left - 64, y, left + 64, y, 30), INK), (bar(right - 64, y, right + 64, y, 30), INK)]
    if kind == "wink":
        return [(circle(left, y, 52), INK), (arc_band(right - 70, right + 70, y + 20, -50, 26), INK)]
    if kind == "hearts":
        return [(heart(left, y, 70), RED), (heart(right, y, 70), RED)]
    if kind == "stars":
        return [(star(left, y, 84), "#ffd700"), (star(right, y, 84), "#ffd700"),
                (circle(left, y, 18), "#fff6b0"), (circle(right, y, 18), "#fff6b0")]
    if kind == "dizzy":
        return [(bar(left - 50, y - 50, left + 50, y + 50, 28), INK), (bar(left - 50, y + 50, left + 50, y - 50, 28), INK),
                (bar(right - 50, y - 50, right + 50, y + 50, 28), INK), (bar(right - 50, y + 50, right + 50, y - 50, 28), INK)]
    if kind == "shades":
        return [(f"M200 360h624v40c0 110-60 150-150 150s-130-60-150-110h-24c-20 50-60 110-150 110s-150-40-150-150z", "#22252b"),
                (ellipse(300, 420, 50, 24), "rgba(255,255,255,.45)"), (ellipse(620, 420, 50, 24), "rgba(255,255,255,.45)")]
    if kind == "angry":
        return [(circle(left, y + 20, 48), INK), (circle(right, y + 20, 48), INK),
                (bar(left - 80, y - 90, left + 60, y - 40, 34), INK), (bar(right + 80, y - 90, right - 60, y - 40, 34), INK)]
    if kind == "sad":
        return [(circle(left, y + 20, 48), INK), (circle(right, y + 20, 48), INK),
                (bar(left - 70, y - 50, left + 60, y - 90, 30), INK), (bar(right + 70, y - 50, right - 60, y - 90, 30), INK)]
    if kind == "wide":
        return [(circle(left, y, 92), WHITE), (circle(right, y, 92), WHITE),
                (circle(left, y, 40), INK), (circle(right, y, 40), INK)]
    raise ValueError(kind)


def mouth(kind):
    if kind == "smile":
        return [(arc_band(320, 704, 620, 80, 34), INK)]
    if kind == "grin":
        return [("M300 600h424c0 140-100 230-212 230s-212-90-212-230z", INK),
                ("M330 600h364c-4 40-20 70-40 80H370c-20-10-36-40-40-80z", WHITE),
                (ellipse(512, 770, 110, 50), TONGUE)]
    if kind == "flat":
        return [(bar(380, 680, 644, 680, 34), INK)]
    if kind == "oh":
        return [(ellipse(512, 690, 70, 90), INK), (ellipse(512, 715, 46, 50), TONGUE)]
    if kind == "frown":
        return [(arc_band(340, 684, 730, -70, 34), INK)]
    if kind == "tongue":
        return [(arc_band(340, 684, 640, 60, 32), INK),
                ("M450 690h124v60a62 62 0 0 1-124 0z", TONGUE), (bar(512, 700, 512, 760, 10), "#d94b5a")]
    if kind == "wavy":
        return [("M330 690q45-50 91 0t91 0 91 0 91 0l-20 30q-35-40-71 0t-91 0-91 0-71 0z", INK)]
    if kind == "small":
        return [(arc_band(440, 584, 660, 36, 26), INK)]
    if kind == "kiss":
        return [(heart(512, 690, 50), RED)]
    if kind == "laugh":
        return [("M280 590h464c0 170-110 250-232 250S280 760 280 590z", INK),
                (ellipse(512, 780, 130, 56), TONGUE)]
    raise ValueError(kind)


def extras(kinds, width):
    parts = []
    for kind in kinds:
        if kind == "blush":
            parts += [(ellipse(250, 560, 70, 40), BLUSH), (ellipse(774, 560, 70, 40), BLUSH)]
        elif kind == "tears":
            parts += [(drop(300, 560, 40), TEAR), (drop(724, 560, 40), TEAR)]
        elif kind == "tear":
            parts += [(drop(690, 540, 44), TEAR)]
        elif kind == "sweat":
            parts += [(drop(800, 260, 56), TEAR), (ellipse(790, 290, 14, 22), "rgba(255,255,255,.6)")]
        elif kind == "anger":
            parts += [(bar(760, 150, 880, 150, 30), RED), (bar(820, 90, 820, 210, 30), RED)]
        elif kind == "hearts":
            parts += [(heart(850, 180, 60), RED), (heart(930, 330, 36), RED)]
        elif kind == "wave":
            # A raised hand to the right, reaching past the face.
            right = width - 8
            parts += [(f"M{right - 190} 700c-20-80 10-150 60-190l60-180c10-30 50-30 56 4l-20 160 30-200c6-36 56-36 58 0l-10 210 "
                       f"30-170c8-30 52-26 52 8l-22 230c-10 120-60 190-160 200z", "#ffc44d")]
        elif kind == "zzz":
            right = width - 10
            parts += [(f"M{right - 150} 120h150v30l-100 110h100v40h-150v-30l100-110h-100z", "#7a8cff"),
                      (f"M{right - 250} 300h90v22l-56 66h56v30h-90v-22l56-66h-56z", "#9aa8ff")]
        elif kind == "bigheart":
            right = width - 6
            parts += [(heart(right - 130, 220, 110), RED), (ellipse(right - 170, 190, 24, 16), "rgba(255,255,255,.6)")]
        elif kind == "splash":
            right = width - 4
            parts += [(drop(right - 90, 330, 80), TEAR), (drop(right - 200, 170, 40), TEAR)]
        elif kind == "star":
            parts += [(star(850, 180, 90), "#ffd700")]
        elif kind == "cool":
            parts += [(bar(700, 160, 820, 120, 24), WHITE), (bar(720, 210, 860, 190, 24), WHITE)]
        else:
            raise ValueError(kind)
    return parts


COLOURS = [("#ffd34d", "#f2a91f"), ("#ffc93c", "#eb9a12"), ("#ffdb66", "#f0b030"), ("#ffbf5e", "#e5892b")]

# (eyes, mouth, extras) per symbol, in the order of IDS.
DESIGNS = [
    ("dots", "smile", []), ("happy", "grin", ["blush"]), ("shiny", "smile", ["wave"]), ("closed", "laugh", ["tears"]),
    ("wink", "tongue", []), ("hearts", "smile", ["blush"]), ("stars", "grin", []), ("dizzy", "wavy", []),
    ("shades", "smile", ["cool"]), ("angry", "frown", ["anger"]), ("sad", "frown", ["tear"]), ("wide", "oh", []),
    ("flat", "flat", ["sweat"]), ("closed", "kiss", ["blush"]), ("dots", "small", ["sweat"]), ("closed", "flat", ["zzz"]),
    ("happy", "laugh", []), ("shiny", "oh", ["blush"]), ("dots", "wavy", ["sweat"]), ("wink", "smile", ["star"]),
    ("sad", "wavy", ["tears"]), ("angry", "flat", []), ("hearts", "kiss", ["hearts"]), ("flat", "small", []),
    ("happy", "smile", ["blush"]), ("dots", "tongue", []), ("wide", "frown", ["sweat"]), ("closed", "smile", []),
    ("stars", "oh", []), ("shiny", "grin", ["bigheart"]), ("dizzy", "oh", ["sweat"]), ("shades", "flat", []),
    ("angry", "grin", ["anger"]), ("sad", "small", []), ("wink", "kiss", ["hearts"]), ("happy", "tongue", ["splash"]),
]


def symbol(index, ident):
    width = WIDE.get(ident, 1024)
    eye, mouth_kind, extra = DESIGNS[index]
    colour, shade = COLOURS[index % len(COLOURS)]
    parts = face(colour, shade) + eyes(eye) + mouth(mouth_kind) + extras(extra, width)
    paths = "".join(f'<path d="{d}" fill="{fill}"></path>' for d, fill in parts)
    return f'<symbol id="icon-Expression_{ident}" viewBox="0 0 {width} 1024">{paths}</symbol>'


# The injector: the same steps as the login page's icon sprite.
INJECTOR = (
    "!function(w){var svgSprite='%s',d=w.document,"
    "script=function(){var s=d.getElementsByTagName(\"script\");return s[s.length-1]}(),"
    "shouldInjectCss=script&&script.getAttribute(\"data-injectcss\"),"
    "ready=function(fn){if(/complete|loaded|interactive/.test(d.readyState)){setTimeout(fn,0)}"
    "else{var loaded=function(){d.removeEventListener(\"DOMContentLoaded\",loaded,false);fn()};"
    "d.addEventListener(\"DOMContentLoaded\",loaded,false)}},"
    "prepend=function(el,target){if(target.firstChild){target.insertBefore(el,target.firstChild)}else{target.appendChild(el)}},"
    "appendSvg=function(){var div=d.createElement(\"div\"),svg;div.innerHTML=svgSprite;svgSprite=null;"
    "svg=div.getElementsByTagName(\"svg\")[0];svg.setAttribute(\"aria-hidden\",\"true\");"
    "svg.style.position=\"absolute\";svg.style.width=0;svg.style.height=0;svg.style.overflow=\"hidden\";"
    "prepend(svg,d.body)};"
    "if(shouldInjectCss&&!w.__iconfont__svg__cssinject__){w.__iconfont__svg__cssinject__=true;"
    "try{d.write(\"<style>.svgfont {display: inline-block;width: 1em;height: 1em;fill: currentColor;"
    "vertical-align: -0.1em;font-size:16px;}</style>\")}catch(e){console&&console.log(e)}}"
    "ready(appendSvg)}(window);"
)


def script():
    sprite = "<svg>" + "".join(symbol(i, ident) for i, ident in enumerate(IDS)) + "</svg>"
    assert "'" not in sprite and "\\" not in sprite
    return "\ufeff/* Quillorbit Expression 1.0 */\n" + INJECTOR % sprite


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "emoticons.js")
    with open(target, "w", encoding="utf-8", newline="") as f:
        f.write(script())


if __name__ == "__main__":
    main()

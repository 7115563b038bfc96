#!/usr/bin/python3
"""Draws the program's icon at the sizes the windows and the notification area use."""
from PIL import Image, ImageDraw

def draw(size):
    scale = 4  # drawn large, then scaled down for smooth edges
    s = size * scale
    image = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    u = s / 256
    for y in range(int(8 * u), int(248 * u)):
        t = (y - 8 * u) / (240 * u)
        colour = (int(58 + (28 - 58) * t), int(123 + (63 - 123) * t), int(213 + (140 - 213) * t), 255)
        d.line([(8 * u, y), (248 * u, y)], fill=colour)
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([8 * u, 8 * u, 248 * u, 248 * u], radius=48 * u, fill=255)
    image.putalpha(mask)
    d = ImageDraw.Draw(image)
    for (x, y, w, colour) in [(40, 64, 132, (255, 255, 255, 255)), (84, 114, 132, (255, 216, 77, 255)),
                              (56, 164, 104, (255, 255, 255, 220))]:
        d.rounded_rectangle([x * u, y * u, (x + w) * u, (y + 28) * u], radius=14 * u, fill=colour)
    d.ellipse([182 * u, 64 * u, 210 * u, 92 * u], fill=(255, 107, 107, 255))
    return image.resize((size, size), Image.LANCZOS)

if __name__ == "__main__":
    for size in (16, 32, 48, 64, 128, 256):
        draw(size).save(f"quillorbit-{size}.png")

#!/usr/bin/env python3
"""Writes docs/screenshot.script: an input script that draws a small picture with the program's
own tools (colour picker and freehand strokes), opens the help box and takes a shot."""
import math

lines = ["# Made by tools/screenshot_script.py: draws a picture, opens the help box, takes a shot.",
         "idle", "key x", "idle"]


def colour(c):
    lines.extend(["key f", "idle", "key Home"] + ["key Right"] * c + ["key Enter", "idle"])


def stroke(points):
    lines.append("move %d %d" % points[0])
    lines.append("press L")
    lines.extend("move %d %d" % p for p in points[1:])
    lines.extend(["release", "idle"])


def circle(cx, cy, r, steps=40):
    return [(round(cx + r * math.cos(a / steps * 2 * math.pi)),
             round(cy + r * math.sin(a / steps * 2 * math.pi))) for a in range(steps + 1)]


colour(14)  # the sun
for r in range(4, 36, 3):
    stroke(circle(540, 80, r))
for k in range(12):
    a = k / 12 * 2 * math.pi
    stroke([(round(540 + 44 * math.cos(a)), round(80 + 44 * math.sin(a))),
            (round(540 + 62 * math.cos(a)), round(80 + 62 * math.sin(a)))])
colour(10)  # the meadow
for y in range(404, 480, 4):
    stroke([(0, y), (639, y + y % 8)])
colour(12)  # the house
stroke([(60, 400), (60, 300), (180, 300), (180, 400)])
stroke([(50, 300), (120, 230), (190, 300)])
colour(9)
for y in range(330, 360, 2):
    stroke([(80, y), (110, y)])
colour(6)
for x in range(135, 160, 2):
    stroke([(x, 350), (x, 400)])
for c in range(1, 16):  # a wave in every colour
    colour(c)
    stroke([(x, round(20 + c * 9 + 8 * math.sin(x / 25))) for x in range(20, 200, 6)])

lines += ["move 470 330", "idle", "key h", "idle", "shot docs/screenshot.png",
          "key x", "idle", "key q", "key j", "idle", "key x"]
with open("docs/screenshot.script", "w") as f:
    f.write("\n".join(lines) + "\n")

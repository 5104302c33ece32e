#!/usr/bin/python3
"""screenshot_checks_test.py RENDER_FRAMES FRAME_MATCH PNG_CHECK: the checks every screenshot
test relies on, each handed the picture it must pass and, beside it, the smallest pictures it must
refuse: one for each thing it decides.

The picture is frame 5 of generator seed 1, saved by SDL's dummy driver from the program's own
growth code (render_frames). frame_match must find it exactly, as a BMP and as a PPM, and refuse
it with one pixel off (the last one, where a short loop would stop), outside the frames asked for
on either side, for other seeds, at another size, and refuse to read a file that is no picture of
it. png_check must pass it, and the same at twice the size inside a larger picture, and refuse it
with each thing its shape check counts pushed past its bound: a colour neither black, marker nor
light, no black, no light, more marker pixels than 20 plus signs have, a marker in no plus sign,
another count of plus centres than asked for, or without a count one outside 1 to 25; a pixel not
opaque; a block of the larger picture not of one colour; a rectangle that is not inside the file.
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
# pylint: disable=wrong-import-position
from testkit import Checks  # noqa: E402

WIDTH, HEIGHT = 640, 480
MARKER = (1, 1, 1)
BLACK = (0, 0, 0)


def read_bmp(path):
    """The rows (top first) of RGB tuples of the 24-bit BMP SDL's dummy driver saves."""
    with open(path, "rb") as file:
        data = file.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and width == WIDTH and abs(height) == HEIGHT, (bits, width, height)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = offset + (y if height < 0 else abs(height) - 1 - y) * stride
        row = data[start:start + width * 3]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * 3, 3)])
    return rows


def ppm(rows, maximum=255):
    header = b"P6\n%d %d\n%d\n" % (len(rows[0]), len(rows), maximum)
    return header + bytes(channel for row in rows for pixel in row for channel in pixel)


def png(rows):
    """An RGBA PNG; a pixel of three channels is opaque."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in (pixel + (255,))[:4])
                   for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def changed(rows, change):
    """A copy of the rows with change(x, y, pixel) as each pixel."""
    return [[change(x, y, pixel) for x, pixel in enumerate(row)] for y, row in enumerate(rows)]


def plus_centres(rows):
    return [(x, y) for y in range(1, HEIGHT - 1) for x in range(1, WIDTH - 1)
            if all(rows[y + dy][x + dx] == MARKER for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1),
                                                                   (0, -1)))]


def black_area(rows, width, height):
    """The top left corner of a black rectangle of that size with a black pixel all round."""
    for y in range(1, HEIGHT - height - 1):
        for x in range(1, WIDTH - width - 1, 4):
            if all(rows[y + dy][x + dx] == BLACK for dy in range(-1, height + 1)
                   for dx in range(-1, width + 1)):
                return x, y
    raise AssertionError("no black area of %dx%d" % (width, height))


def with_markers(rows, pixels):
    marked = {(x, y) for x, y in pixels}
    return changed(rows, lambda x, y, pixel: MARKER if (x, y) in marked else pixel)


def shape_cases(rows):
    """png_check's refusals, each pushing one count past its bound: (what, rows, MARKERS)."""
    light = next((x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row)
                 if min(pixel) >= 128)
    centre = plus_centres(rows)[0]
    plus = [(centre[0] + dx, centre[1] + dy) for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1),
                                                           (0, -1))]
    x, y = black_area(rows, 3, 3)
    extra_plus = [(x + 1 + dx, y + 1 + dy) for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1))]
    # A band of markers three rows high: each pixel of its middle row but the two ends is a plus
    # centre, 26 of them from 80 marker pixels, none of them in no plus sign.
    no_markers = changed(rows, lambda _x, _y, pixel: BLACK if pixel == MARKER else pixel)
    x, y = black_area(no_markers, 28, 3)
    band = [(x + dx, y + 1) for dx in range(28)] + [(x + dx, y + dy) for dx in range(1, 27)
                                                   for dy in (0, 2)]
    return [
        ("a colour just below the light ones", changed(
            rows, lambda x, y, pixel: (127, 255, 255) if (x, y) == light else pixel), "20"),
        ("no black", changed(rows, lambda _x, _y, pixel: rows[light[1]][light[0]]
                             if pixel == BLACK else pixel), "20"),
        ("no seed colour", changed(rows, lambda _x, _y, pixel: pixel if pixel == MARKER
                                   else BLACK), "20"),
        ("a 21st plus sign, 105 marker pixels, with any count of centres",
         with_markers(rows, extra_plus), "0"),
        ("a plus sign's centre black: four markers in no plus sign", changed(
            rows, lambda x, y, pixel: BLACK if (x, y) == centre else pixel), "0"),
        ("20 plus centres where 19 are asked for", rows, "19"),
        ("no marker at all, with any count of centres", no_markers, "0"),
        ("26 plus centres, with any count of centres", with_markers(no_markers, band), "0"),
    ]


def main(check, render_frames, frame_match, png_check, work):
    subprocess.run([render_frames, "1", "5"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    # Under any window number: SDL picks it, and SDL 3 under SDL2's names (Debian testing) gives 2.
    saved = glob.glob(os.path.join(glob.escape(work), "SDL_window*-00000005.bmp"))
    if len(saved) != 1:
        sys.exit(f"render_frames saved {len(saved)} fifth frames in {work}, not one")
    bmp = saved[0]
    rows = read_bmp(bmp)
    files = {}

    def write(name, data):
        path = files[name] = os.path.join(work, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def expect(what, command, status):
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             check=False)
        last = (run.stdout.strip().splitlines() or [""])[0]
        check(run.returncode == status, "%s: status %d, wanted %d (%s)"
              % (what, run.returncode, status, last))

    frame = write("frame.ppm", ppm(rows))
    last_off = write("last-off.ppm", ppm(changed(
        rows, lambda x, y, pixel: (200, 200, 200) if (x, y) == (WIDTH - 1, HEIGHT - 1) else pixel)))
    frame_cases = [
        ("the BMP, seed 1 among others, frame 5 among 1 to 9", [bmp, "1", "9", "3", "1", "2"], 0),
        ("the PPM, frame 5 alone", [frame, "5", "5", "1"], 0),
        ("one pixel off, the last one", [last_off, "1", "9", "1"], 1),
        ("frames 1 to 4 only", [frame, "1", "4", "1"], 1),
        ("frames 6 to 9 only", [frame, "6", "9", "1"], 1),
        ("other seeds", [frame, "1", "9", "2", "3"], 1),
        ("one row short", [write("short.ppm", ppm(rows[:-1])), "1", "9", "1"], 1),
        ("cut off before its last byte", [write("cut.ppm", ppm(rows)[:-1]), "1", "9", "1"], 2),
        ("16 bits a channel", [write("deep.ppm", ppm(rows, 65535)), "1", "9", "1"], 2),
        ("no picture", [write("text.ppm", b"P3\n640 480\n255\n"), "1", "9", "1"], 2),
        ("frames 5 to 4", [frame, "5", "4", "1"], 2),
    ]
    for what, arguments, status in frame_cases:
        expect("frame_match, " + what, [frame_match] + arguments, status)

    # The frame at twice the size, 6 and 4 pixels in from the corner of a larger light picture.
    doubled = [[(255, 255, 255)] * (2 * WIDTH + 10) for _ in range(4)]
    for row in rows:
        wide = [(255, 255, 255)] * 6 + [pixel for pixel in row for _ in (0, 1)] + [
            (255, 255, 255)] * 4
        doubled += [wide, list(wide)]
    doubled += [[(255, 255, 255)] * (2 * WIDTH + 10) for _ in range(3)]
    rectangle = ["6", "4", str(2 * WIDTH), str(2 * HEIGHT)]
    # The lower right device pixel of the block of frame pixel 300,0.
    mixed = [list(row) for row in doubled]
    mixed[5][607] = BLACK if rows[0][300] != BLACK else (200, 200, 200)
    translucent = changed(rows, lambda x, y, pixel: pixel + (254,) if (x, y) == (0, 0) else pixel)
    light = next((x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row)
                 if min(pixel) >= 128)
    lowest = changed(rows, lambda x, y, pixel: (128, 255, 128) if (x, y) == light else pixel)
    png_cases = [
        ("the frame, 20 centres asked for", [write("frame.png", png(rows)), "20"], 0),
        ("a channel at the light colours' lowest, 128", [write("lowest.png", png(lowest)), "20"], 0),
        ("the frame, any count of centres", [files["frame.png"]], 0),
        ("the frame at twice the size in a larger picture",
         [write("doubled.png", png(doubled)), "20"] + rectangle + ["2"], 0),
        ("a device pixel of a 2 x 2 block of another colour",
         [write("mixed.png", png(mixed)), "20"] + rectangle + ["2"], 1),
        ("a rectangle one pixel wider than the file",
         [files["frame.png"], "20", "1", "0", str(WIDTH), str(HEIGHT)], 2),
        ("a rectangle of no whole number of blocks",
         [files["doubled.png"], "20", "6", "4", str(2 * WIDTH - 1), str(2 * HEIGHT), "2"], 2),
        ("a pixel not opaque", [write("translucent.png", png(translucent)), "20"], 1),
    ]
    for index, (what, shot, markers) in enumerate(shape_cases(rows)):
        png_cases.append((what, [write("shape-%d.png" % index, png(shot)), markers], 1))
    for what, arguments, status in png_cases:
        expect("png_check, " + what, [png_check] + arguments, status)
    saved = os.path.join(work, "saved.ppm")
    expect("png_check --save, the frame", [png_check, "--save", saved, files["frame.png"]], 0)
    expect("frame_match on what png_check saved", [frame_match, saved, "5", "5", "1"], 0)
    expect("png_check --save, a pixel not opaque",
           [png_check, "--save", saved, files["translucent.png"]], 1)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: screenshot_checks_test.py RENDER_FRAMES FRAME_MATCH PNG_CHECK")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="screenshot-checks-test-") as folder:
        main(checks, *[os.path.abspath(path) for path in sys.argv[1:]], folder)
    print("screenshot_checks_test: %s" % ("%d checks failed" % checks.failed if checks.failed
                                          else "all checks passed"))
    sys.exit(1 if checks.failed else 0)

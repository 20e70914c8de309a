"""End-to-end harness, pictures: RGB images, the codecs of the files and dumps the cases read
(XWD from xwd, BMP from zozu-replay, ICO of the Windows build) and write (PNG), and finding
a picture or the character inside a larger one."""
import struct
import zlib

from harness import CaseFailure


class Image:
    __slots__ = ("width", "height", "rgb")

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError(f"{width}x{height} image needs {width * height * 3} bytes, got {len(rgb)}")
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def __eq__(self, other):
        return (isinstance(other, Image) and self.width == other.width
                and self.height == other.height and self.rgb == other.rgb)

    def __hash__(self):
        return hash((self.width, self.height, self.rgb))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        base = y * self.width * 3
        return self.rgb[base + x0 * 3: base + x1 * 3]

    def crop(self, x, y, w, h):
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            raise ValueError(f"crop {w}x{h}+{x}+{y} outside {self.width}x{self.height}")
        return Image(w, h, b"".join(self.row(yy, x, x + w) for yy in range(y, y + h)))

    def upscale(self, s):
        """This image with every pixel an s x s block (nearest neighbour): the frame of a backend
        that presents at the whole scale s."""
        if s == 1:
            return self
        out = []
        for y in range(self.height):
            src, wide = self.row(y), bytearray(self.width * 3 * s)
            for k in range(s):
                for c in range(3):
                    wide[3 * k + c::3 * s] = src[c::3]
            out.append(bytes(wide) * s)
        return Image(self.width * s, self.height * s, b"".join(out))

    def paste(self, sprite, x, y):
        """A copy with `sprite` drawn opaque at (x, y), clipped to this image."""
        out = bytearray(self.rgb)
        x0, x1 = max(0, x), min(self.width, x + sprite.width)
        for sy in range(sprite.height):
            yy = y + sy
            if 0 <= yy < self.height and x0 < x1:
                d = (yy * self.width + x0) * 3
                out[d:d + (x1 - x0) * 3] = sprite.row(sy, x0 - x, x1 - x)
        return Image(self.width, self.height, out)

    def is_uniform(self, colour, x0=0, y0=0, x1=None, y1=None):
        """True when every pixel of the area [x0,x1) x [y0,y1) is `colour`."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        if x1 <= x0 or y1 <= y0:
            return True
        line = bytes(colour) * (x1 - x0)
        return all(self.row(y, x0, x1) == line for y in range(y0, y1))

    def diff(self, other):
        """(count, bbox, samples) of the pixels that differ; bbox is (x, y, w, h) or None."""
        if (self.width, self.height) != (other.width, other.height):
            return (None, None, [f"size {self.width}x{self.height} vs {other.width}x{other.height}"])
        count, xs, ys, samples = 0, [], [], []
        for y in range(self.height):
            a, b = self.row(y), other.row(y)
            if a == b:
                continue
            for x in range(self.width):
                if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3]:
                    count += 1
                    xs.append(x)
                    ys.append(y)
                    if len(samples) < 5:
                        samples.append(f"({x},{y}) {tuple(a[x * 3:x * 3 + 3])} vs {tuple(b[x * 3:x * 3 + 3])}")
        if not count:
            return (0, None, [])
        return (count, (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1), samples)

    def describe_diff(self, other, self_name="window", other_name="replay"):
        count, bbox, samples = self.diff(other)
        if count is None:
            return f"{self_name} and {other_name} differ in {samples[0]}"
        return (f"{count} pixels differ ({self_name} vs {other_name}), bounding box "
                f"{bbox[2]}x{bbox[3]}+{bbox[0]}+{bbox[1]}; e.g. " + "; ".join(samples))

    def write_png(self, path):
        raw = b"".join(b"\x00" + self.row(y) for y in range(self.height))

        def chunk(tag, data):
            return (struct.pack(">I", len(data)) + tag + data
                    + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def parse_bmp(data):
    """A 24-bit uncompressed BMP (bottom-up or top-down rows, BGR, rows padded to 4 bytes)."""
    if data[:2] != b"BM" or len(data) < 54:
        raise ValueError("not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    if header_size < 40 or planes != 1 or bpp != 24 or compression != 0 or width <= 0 or height == 0:
        raise ValueError(f"unsupported BMP: header {header_size}, {bpp} bpp, compression {compression}")
    bottom_up = height > 0
    height = abs(height)
    stride = (width * 3 + 3) // 4 * 4
    if offset + stride * height > len(data):
        raise ValueError("BMP pixel data is truncated")
    rows = []
    for y in range(height):
        src_y = height - 1 - y if bottom_up else y
        bgr = data[offset + src_y * stride: offset + src_y * stride + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return Image(width, height, b"".join(rows))


_XWD_FIELDS = ("header_size file_version pixmap_format pixmap_depth pixmap_width pixmap_height "
               "xoffset byte_order bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel "
               "bytes_per_line visual_class red_mask green_mask blue_mask bits_per_rgb "
               "colormap_entries ncolors window_width window_height window_x window_y "
               "window_bdrwidth").split()
_DIRECT_COLOR, _TRUE_COLOR = 5, 4


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift, mask


def parse_xwd(data):
    """An XWD dump in ZPixmap form with 24 or 32 bits per pixel, TrueColor or DirectColor.

    The header and colour map are big-endian; the pixels are in the dump's byte order. For
    DirectColor each channel goes through the dumped colour map, as the server would show it.
    """
    if len(data) < 100:
        raise ValueError("XWD dump is too short")
    h = dict(zip(_XWD_FIELDS, struct.unpack_from(">25I", data, 0)))
    if h["file_version"] != 7 or h["pixmap_format"] != 2:
        raise ValueError(f"unsupported XWD: version {h['file_version']}, format {h['pixmap_format']}")
    if h["visual_class"] not in (_TRUE_COLOR, _DIRECT_COLOR):
        raise ValueError(f"unsupported XWD visual class {h['visual_class']}")
    width, height, bpl = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    # Lines may hold more than the pixels (xwd -root writes packed 24-bit pixels in lines of
    # four bytes per pixel): bits_per_pixel sizes a pixel, bytes_per_line only steps a line.
    if h["bits_per_pixel"] not in (24, 32):
        raise ValueError(f"unsupported XWD depth: {h['bits_per_pixel']} bits per pixel")
    bypp = h["bits_per_pixel"] // 8
    if bpl < width * bypp:
        raise ValueError(f"XWD lines of {bpl} bytes cannot hold {width} pixels of {bypp} bytes")
    cmap_at = h["header_size"]
    pix_at = cmap_at + 12 * h["ncolors"]
    if pix_at + bpl * height > len(data):
        raise ValueError("XWD pixel data is truncated")
    lsb = h["byte_order"] == 0
    masks = (h["red_mask"], h["green_mask"], h["blue_mask"])
    shifts = [_mask_shift(m) for m in masks]
    tables = None
    if h["visual_class"] == _DIRECT_COLOR and h["ncolors"] >= 256:
        cmap = [struct.unpack_from(">IHHHBB", data, cmap_at + 12 * i) for i in range(h["ncolors"])]
        tables = []
        for channel, (shift, bits) in enumerate(shifts):
            table = bytearray(256)
            for entry in cmap:
                index = (entry[0] >> shift) & bits
                if index < 256:
                    table[index] = entry[1 + channel] >> 8
            tables.append(bytes(table))
        if all(t == bytes(range(256)) for t in tables):
            tables = None
    fast = all(bits == 0xFF and shift % 8 == 0 for shift, bits in shifts)
    out = []
    for y in range(height):
        line = data[pix_at + y * bpl: pix_at + y * bpl + width * bypp]
        if fast:
            # Byte index of each channel inside one pixel unit.
            idx = [(s // 8) if lsb else (bypp - 1 - s // 8) for s, _ in shifts]
            rgb = bytearray(width * 3)
            for c in range(3):
                rgb[c::3] = line[idx[c]::bypp]
        else:
            rgb = bytearray()
            for x in range(width):
                unit = line[x * bypp:(x + 1) * bypp]
                v = int.from_bytes(unit, "little" if lsb else "big")
                # The nearest 8-bit value: a 10-bit channel holds each 8-bit value as its own
                # top bits repeated below it, which rounding (not truncating) gives back.
                rgb += bytes((((v >> s) & b) * 255 + b // 2) // b for s, b in shifts)
        if tables:
            rgb = bytearray(rgb)
            for c in range(3):
                rgb[c::3] = bytes(rgb[c::3]).translate(tables[c])
        out.append(bytes(rgb))
    return Image(width, height, b"".join(out))




def find_image(hay, needle):
    """(x, y) of the first place where `hay` holds `needle` pixel for pixel, else None."""
    first = needle.row(0)
    for y in range(hay.height - needle.height + 1):
        row = hay.row(y)
        i = row.find(first)
        while i >= 0:
            if i % 3 == 0:
                x = i // 3
                if x + needle.width <= hay.width and all(
                        hay.row(y + k, x, x + needle.width) == needle.row(k)
                        for k in range(1, needle.height)):
                    return (x, y)
            i = row.find(first, i + 1)
    return None


def locate(frame, background, sprite, wildcard=None):
    """Positions (x, y) where `frame` shows `sprite` over `background` and nothing else changed.

    Pixels of `frame` equal to `wildcard` (the ring's colour) are allowed anywhere. The sprite
    may be clipped by the frame's edges. Returns every matching position.
    """
    xs, ys = [], []
    wc = bytes(wildcard) if wildcard else None
    for y in range(frame.height):
        a, b = frame.row(y), background.row(y)
        if a == b:
            continue
        for x in range(frame.width):
            p = a[x * 3:x * 3 + 3]
            if p != b[x * 3:x * 3 + 3] and p != wc:
                xs.append(x)
                ys.append(y)
    if not xs:
        return []
    bx0, by0, bx1, by1 = min(xs), min(ys), max(xs) + 1, max(ys) + 1
    if bx1 - bx0 > sprite.width or by1 - by0 > sprite.height:
        return []
    found = []
    for y in range(by1 - sprite.height, by0 + 1):
        for x in range(bx1 - sprite.width, bx0 + 1):
            if _sprite_matches(frame, sprite, x, y, wc):
                found.append((x, y))
    return found


def _sprite_matches(frame, sprite, x, y, wc):
    x0, x1 = max(0, x), min(frame.width, x + sprite.width)
    if x0 >= x1:
        return False
    for sy in range(sprite.height):
        fy = y + sy
        if not 0 <= fy < frame.height:
            continue
        got, want = frame.row(fy, x0, x1), sprite.row(sy, x0 - x, x1 - x)
        if got == want:
            continue
        if wc is None:
            return False
        for i in range(0, len(got), 3):
            if got[i:i + 3] != want[i:i + 3] and got[i:i + 3] != wc:
                return False
    return True


def ico_images(path):
    """{size: [0xAARRGGBB, rows from the top]} of a .ico holding 32-bit images."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise CaseFailure(f"{path} is no icon file")
    images = {}
    for k in range(count):
        w, h, _, _, _, bpp, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        w, h = w or 256, h or 256
        header, bmp_w, bmp_h = struct.unpack_from("<Iii", data, offset)
        if bpp != 32 or (bmp_w, bmp_h) != (w, 2 * h):
            raise CaseFailure(f"{path}: image {k} is not a {w}x{h} 32-bit bitmap")
        at = offset + header
        rows = [struct.unpack_from(f"<{w}I", data, at + (h - 1 - y) * w * 4) for y in range(h)]
        images[w] = [p for row in rows for p in row]
    return images

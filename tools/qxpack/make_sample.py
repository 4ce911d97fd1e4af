#!/usr/bin/env python3
"""Writes resources/qx_scr2.mbl: the game's script data file that the updater installs.

The content is our own: scenes of Japanese dialogue in Shift-JIS with ASCII script commands and
labels, behind a small binary header, a scene table and a table of initial flag values. Every byte
comes from a generator with a fixed seed, so a run always writes the same file.

    python3 tools/qxpack/make_sample.py [OUTPUT]      (--help: this line)
"""

import random
import struct
import sys
from pathlib import Path

# The file is padded with zero bytes to exactly this size.
FILE_SIZE = 113_728
SEED = 20261215

SPEAKERS = ["ハルカ", "ソウマ", "ミオ", "カイト", "先生", "店主", "？？？", "アカネ", "ユウ"]

OPENERS = ["あの", "ねえ", "えっと", "そういえば", "まあ", "ちょっと", "……", "うーん", "ほら", "だから"]
SUBJECTS = ["今日は", "この町は", "あの丘の上は", "駅前の店は", "図書室は", "明日の祭りは",
            "君の話は", "この手紙は", "古い地図は", "夕方の空は", "約束の場所は", "湖のほとりは"]
PREDICATES = ["とても静かだね", "少し寒いみたい", "なんだか懐かしい", "まだ誰も知らない",
              "思ったより遠かった", "すごく賑やかだよ", "ずっと前から変わらない", "もう閉まっているかも",
              "本当にきれいだ", "よく分からないな", "きっと大丈夫だよ", "もう一度見てみたい"]
ENDINGS = ["。", "ね。", "よ。", "！", "……。", "？", "な。", "かな。"]
NARRATION = ["風が窓を揺らしている。", "遠くで鐘の音が聞こえた。", "彼女は小さくうなずいた。",
             "しばらく沈黙が続いた。", "足音が廊下に響く。", "夕日が教室を赤く染めていた。",
             "雨の匂いがした。", "ページをめくる音だけが聞こえる。", "僕は思わず息をのんだ。",
             "時計の針は六時を指していた。"]
CHOICES = ["丘へ向かう", "駅で待つ", "図書室に寄る", "家に帰る", "手紙を読む", "祭りに行く"]

BACKGROUNDS = ["bg_school_day", "bg_school_eve", "bg_station", "bg_hill", "bg_library",
               "bg_lake", "bg_street_night", "bg_room"]
SOUNDS = ["se_door", "se_bell", "se_steps", "se_rain", "se_wind", "se_page"]
MUSIC = ["bgm_daily", "bgm_quiet", "bgm_festival", "bgm_memory"]


def sjis(text):
    return text.encode("cp932")


def dialogue_line(rng):
    parts = []
    if rng.random() < 0.4:
        parts.append(rng.choice(OPENERS) + "、")
    parts.append(rng.choice(SUBJECTS) + rng.choice(PREDICATES) + rng.choice(ENDINGS))
    if rng.random() < 0.3:
        parts.append(rng.choice(SUBJECTS) + rng.choice(PREDICATES) + rng.choice(ENDINGS))
    return "【%s】「%s」" % (rng.choice(SPEAKERS), "".join(parts))


def scene(rng, number, scene_count):
    lines = ["*scene_%03d" % number,
             "@bg %s fade=%d" % (rng.choice(BACKGROUNDS), rng.choice([0, 300, 500, 1000]))]
    if rng.random() < 0.5:
        lines.append("@bgm %s vol=%d" % (rng.choice(MUSIC), rng.choice([60, 80, 100])))
    for _ in range(rng.randint(12, 30)):
        r = rng.random()
        if r < 0.62:
            lines.append(dialogue_line(rng))
        elif r < 0.82:
            lines.append(rng.choice(NARRATION))
        elif r < 0.9:
            lines.append("@se %s" % rng.choice(SOUNDS))
        elif r < 0.95:
            lines.append("@wait %d" % (rng.randint(1, 20) * 50))
        else:
            lines.append("@flag f%03d=%d" % (rng.randint(0, 255), rng.randint(0, 1)))
    if rng.random() < 0.3:
        a, b = rng.sample(CHOICES, 2)
        lines.append("@choice \"%s\" *scene_%03d \"%s\" *scene_%03d"
                     % (a, rng.randrange(scene_count), b, rng.randrange(scene_count)))
    else:
        lines.append("@jump *scene_%03d" % ((number + 1) % scene_count))
    return lines


def layout(scene_count):
    """The whole file with scene_count scenes, or None when they do not fit in FILE_SIZE."""
    rng = random.Random(SEED)
    scenes = [scene(rng, n, scene_count) for n in range(scene_count)]
    flags = bytes(rng.choice([0, 0, 0, 1]) for _ in range(256))

    header_size = 16
    table_size = 8 * scene_count
    text_offset = header_size + table_size + len(flags)

    text = bytearray()
    table = bytearray()
    for lines in scenes:
        table += struct.pack("<IHH", text_offset + len(text), len(lines), rng.randrange(4))
        text += b"".join(sjis(line) + b"\r\n" for line in lines)

    header = b"MBL\x02" + struct.pack("<III", scene_count, text_offset, header_size + table_size)
    data = header + bytes(table) + flags + bytes(text)
    if len(data) > FILE_SIZE:
        return None
    return data + bytes(FILE_SIZE - len(data))


def build():
    # As many scenes as fit: every jump and choice then leads to a scene in the file.
    for scene_count in range(200, 0, -1):
        data = layout(scene_count)
        if data is not None:
            return data
    raise RuntimeError("no scene fits")


USAGE = "usage: python3 tools/qxpack/make_sample.py [OUTPUT]   (OUTPUT: by default resources/qx_scr2.mbl)\n"


def main():
    args = sys.argv[1:]
    if args in (["-h"], ["--help"]):
        sys.stdout.write(USAGE)
        return 0
    # A name that looks like an option is a mistyped one, not the file wanted.
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.stderr.write(USAGE)
        return 2
    root = Path(__file__).resolve().parents[2]
    output = Path(args[0]) if args else root / "resources" / "qx_scr2.mbl"
    output.write_bytes(build())
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the sample filelists of samples/ in code page 866 (run from anywhere; deterministic).

samples/FILES.LST        the main sample: a technical header, twelve areas in boxed banners,
                         a few hundred entries, Russian and English descriptions, continuation
                         lines, a Ctrl-Z inside a line.
samples/styles/*.LST     small filelists, each in another banner style.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")

AREAS = [
    ("ARCHIVERS", "Archivers and compression tools"),
    ("DOSUTIL", "Утилиты для DOS"),
    ("FIDOSOFT", "FidoNet software: mailers, tossers, editors"),
    ("GAMES", "Игры и развлечения"),
    ("TEXTS", "Тексты, документация, FAQ"),
    ("NODELIST", "Nodelists and nodediffs of zone 2"),
    ("LINUX", "Linux: утилиты и исходные тексты"),
    ("PROGRAM", "Programming: compilers and libraries"),
    ("MUSIC", "Music trackers, модули MOD/XM/S3M"),
    ("GRAPHICS", "Графика: просмотрщики и редакторы"),
    ("NETWORK", "Networking, TCP/IP, BinkP"),
    ("NEWFILES", "Новые поступления"),
]

ENGLISH = [
    "Fast archiver with solid compression", "Disk cache utility for 386+",
    "Full screen text editor, mouse support", "FidoNet mailer with EMSI/BinkP",
    "Echomail tosser, JAM and Squish bases", "Nodelist compiler, version 7 index",
    "Memory manager and XMS driver", "Norton-like file manager",
    "Terminal program with ZModem", "Virus scanner, signature update",
    "Collection of fonts for EGA/VGA", "Graphics viewer: GIF, PCX, JPEG",
    "C compiler for DOS, 32-bit extender", "Pascal units for text windows",
    "Module player for Sound Blaster", "TCP/IP packet driver for NE2000",
    "Point setup kit for beginners", "Message editor with UUE support",
    "Offline reader for QWK packets", "Keyboard driver with Cyrillic layouts",
]
RUSSIAN = [
    "Архиватор с высокой степенью сжатия", "Кэш диска для 386 и выше",
    "Полноэкранный текстовый редактор", "Мейлер для FidoNet, EMSI и BinkP",
    "Тоссер эхопочты, базы JAM и Squish", "Компилятор нодлиста, индекс V7",
    "Менеджер памяти и драйвер XMS", "Файловый менеджер в стиле NC",
    "Терминальная программа с ZModem", "Антивирус, обновление базы",
    "Набор русских шрифтов для EGA/VGA", "Просмотрщик GIF, PCX и JPEG",
    "Компилятор Си для DOS", "Модули Паскаля для окон",
    "Проигрыватель MOD для Sound Blaster", "Пакетный драйвер для NE2000",
    "Комплект поинта для начинающих", "Редактор сообщений с UUE",
    "Драйвер клавиатуры с кириллицей", "Сборник FAQ по эхоконференциям",
]
MORE = [
    "Includes documentation in English and Russian.",
    "Требует 4 Мб памяти и VGA.",
    "Freeware; sources are included.",
    "Полная версия, с исходными текстами.",
    "Registered copy for the BBS users.",
]
EXTENSIONS = ["ZIP", "ARJ", "RAR", "LZH", "HA", "EXE", "TXT", "ZIP", "ZIP", "ARJ"]


def entry_name(rng, used):
    while True:
        stem = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(rng.randint(3, 5)))
        stem += "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 3)))
        name = stem[:8] + "." + rng.choice(EXTENSIONS)
        if name not in used:
            used.add(name)
            return name


def entry_lines(rng, used, count):
    lines = []
    for _ in range(count):
        name = entry_name(rng, used)
        size = rng.choice([rng.randint(1_000, 99_999), rng.randint(100_000, 2_999_999)])
        date = "%02d-%02d-%02d" % (rng.randint(1, 28), rng.randint(1, 12), rng.choice([96, 97, 98]))
        counter = rng.randint(0, 99)
        desc = rng.choice(ENGLISH if rng.random() < 0.5 else RUSSIAN)
        lines.append("%-12s %9s %s [%2d] %s" % (name, "{:,}".format(size), date, counter, desc)[:79])
        r = rng.random()
        if r < 0.25:
            lines.append(" " * 31 + rng.choice(MORE))
        elif r < 0.35:
            lines.append("+" + rng.choice(MORE))
        elif r < 0.40:
            lines.append(" >" + rng.choice(MORE))
    return lines


def boxed_banner(number, tag, title):
    inner = (" Area %02d" % number).ljust(12)
    name = (" " + tag + " - " + title).ljust(64)[:64]
    return ["╔" + "═" * 77 + "╗", "║" + inner + "║" + name + "║", "╚" + "═" * 77 + "╝"]


def technical_header():
    return [
        "",
        "          Vemora Station * 2:5020/9999 * Moscow, Russia",
        "          Files available for freq and download, " + "22 Dec 2026",
        "",
        "   Phone   : +7-495-000-00-00, V.34/V.90, 24 hours a day",
        "   Internet: binkp vemora.example.org, port 24554",
        "   Freq    : FILES for this list, magic names work too",
        "",
        "   Список файлов станции. Русские описания в кодировке 866.",
        "   Размеры в байтах, дата поступления, число скачиваний.",
        "",
    ]


def write(path, lines, ctrl_z_line=None):
    data = bytearray()
    for i, line in enumerate(lines):
        raw = line.encode("cp866")
        if i == ctrl_z_line:
            cut = raw.index(b"[") + 1
            raw = raw[:cut] + b"\x1a" + raw[cut:]
        data += raw + b"\r\n"
    with open(path, "wb") as f:
        f.write(bytes(data))


def main_filelist():
    rng = random.Random(1997)
    used = set()
    lines = technical_header()
    counts = [32, 28, 30, 24, 20, 16, 30, 28, 22, 24, 26, 30]
    ctrl_z = None
    for number, ((tag, title), count) in enumerate(zip(AREAS, counts), start=1):
        lines.append("")
        lines += boxed_banner(number, tag, title)
        lines.append("")
        if number == 6:
            ctrl_z = len(lines) + 3
        lines += entry_lines(rng, used, count)
    lines += ["", " " + "─" * 40, " Total: the list ends here. Happy downloading!"]
    write(os.path.join(SAMPLES, "FILES.LST"), lines, ctrl_z)


def styles():
    rng = random.Random(866)
    # Shading bars around the name (one-line banners).
    used = set()
    lines = []
    for title in ["Archivers", "Утилиты", "Nodelists"]:
        lines.append("▒" * 12 + " " + title.ljust(51) + "▒" * 15)
        lines += entry_lines(rng, used, 6)
        lines.append("")
    write(os.path.join(SAMPLES, "styles", "SHADED.LST"), lines)
    # Asterisk boxes with shading ends.
    used = set()
    lines = []
    for title in ["Games", "Тексты", "Network"]:
        lines.append(" " + "*" * 78)
        lines.append(" *" + "░" * 3 + "▒" * 3 + "▓" * 3 + " " + title.ljust(56) + " " + "▓" * 3 + "▒" * 3 + "░" * 3 + "*")
        lines.append(" " + "*" * 78)
        lines += entry_lines(rng, used, 6)
        lines.append("")
    write(os.path.join(SAMPLES, "styles", "STARS.LST"), lines)
    # Dotted frames (middle dots, stripped from the name).
    used = set()
    lines = []
    for title in ["Music", "Графика", "Programming"]:
        lines.append("·" * 40)
        lines.append("· " + title)
        lines.append("·" * 40)
        lines += entry_lines(rng, used, 6)
        lines.append("")
    write(os.path.join(SAMPLES, "styles", "DOTTED.LST"), lines)


if __name__ == "__main__":
    main_filelist()
    styles()

#!/usr/bin/env python3
"""Writes the document-file fixtures of this folder with an encoder of its own.

The fixtures are written here, byte by byte, and never by the program's
writer, so that the reader and the writer are checked against the format
and not against each other. For every version N:

  vN.kxd        a file of version N as an older program wrote it
  vN-saved.kxd  what opening vN.kxd and saving it must write (version 5)

plus truncated.kxd (cut inside a player record), v6.kxd (a newer version),
import/map.csv with import/expected.kxd (the map export imported with the
map time 01.02.2024 10:20:30) and new.kxd (the 58 bytes of a new document).

Run it from anywhere: python3 make_fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def f64(v):
    return struct.pack('<d', v)


def text(s):
    """8-bit text with the shortest length prefix."""
    b = s.encode('cp1251')
    n = len(b)
    if n < 0xFF:
        return bytes([n]) + b
    if n < 0xFFFE:
        return b'\xff' + struct.pack('<H', n) + b
    return b'\xff\xff\xff' + struct.pack('<I', n) + b


def wide(s):
    """The Unicode form: FF, marker FFFE, then the length in characters and UTF-16LE."""
    b = s.encode('utf-16-le')
    n = len(b) // 2
    assert n < 0xFF
    return b'\xff\xfe\xff' + bytes([n]) + b


def dt(fields):
    return b''.join(i32(v) for v in fields)


INVALID = (-1,) * 6
CHART_NEVER = (1899, 12, 30, 0, 0, 0)
CLOCK = (2025, 1, 2, 3, 4, 5)  # the tests' clock when a file has no map time
PNG = b'\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR'


def player(name, alliance, cells, infos, rating, combat, chart=b'', chart_time=CHART_NEVER,
           version=5, name_enc=text):
    out = name_enc(name) + text(alliance)
    for k in range(4):
        out += text(cells[k]) + text(infos[k])
    out += i32(rating) + f64(combat)
    if version >= 2:
        out += i32(len(chart)) + chart + dt(chart_time)
    return out


def preset(name, mode, sort, race, group, hide, expand, txt, bounds, name_enc=text):
    out = name_enc(name) + i32(mode) + i32(sort) + i32(race) + i32(group) + i32(hide) + i32(expand)
    out += text(txt)
    for b in bounds:
        out += i32(b)
    return out


# The players every fixture holds.
P1 = dict(name='Игрок', alliance='Союз', cells=['1.5.2', '3.1.1', '', ''], infos=['a', 'b', '', ''],
          rating=12345, combat=678.9)
P2 = dict(name='Player2', alliance='', cells=['2.7.1', '4.15.6', '', ''], infos=['x', 'y', '', ''],
          rating=-5, combat=0.25)
P3 = dict(name='Ёжик', alliance='Союз', cells=['5.1.1', '1.9.6', '', ''], infos=['', 'z', '', ''],
          rating=2147483647, combat=-1.5)
P3_CHART = dict(chart=PNG, chart_time=(2024, 3, 1, 12, 34, 56))

OLD_GROUPS = ['[Союз]', '{Player2}', '', '<1.5.2>', 'x']  # groups 1, 3, 4, 7, 8
UPDATE_URL = 'http://127.0.0.1/map.gz'
PROXY = 'proxy:8080'
CHART_URL = 'http://127.0.0.1/chart?u=<user>'
MAP_TIME = (2023, 12, 31, 23, 59, 59)
PAGE_URL = 'http://127.0.0.1/p/<user>'
PRESET_A = ('Мой', 3, 5, 2, 8, 0, 1, 'abc', (1, 2, 3, 4, 5, 6))
PRESET_B = ('Über', 0, 2, 0, 0, 1, 0, '', (0, 0, 0, 0, 0, 0))


def old_file(version):
    out = i32(version)
    for g in OLD_GROUPS:
        out += text(g)
    out += text(UPDATE_URL)
    if version >= 2:
        out += text(PROXY) + text(CHART_URL) + dt(MAP_TIME) + i32(1)
    if version >= 3:
        out += text(PAGE_URL)
    out += i32(3)
    out += player(**P1, version=version)
    out += player(**P2, version=version)
    out += player(**P3, **(P3_CHART if version >= 2 else {}), version=version)
    if version >= 4:
        out += i32(2)
        out += preset(*PRESET_A)
        out += preset(*PRESET_B, name_enc=wide)  # kept as it is in an old file
    return out


def saved(groups, update, proxy, chart, map_time, temp, page, players, presets):
    out = i32(5)
    for g in groups:
        out += text(g)
    out += text(update) + text(proxy) + text(chart) + dt(map_time) + i32(temp) + text(page)
    out += i32(len(players)) + b''.join(players)
    out += i32(len(presets)) + b''.join(presets)
    return out


def old_saved(version):
    groups = [''] * 14
    for g, t in zip((1, 3, 4, 7, 8), OLD_GROUPS):
        groups[g - 1] = t
    p3 = dict(P3, **(P3_CHART if version >= 2 else {}))
    presets = []
    if version >= 4:
        # 'Ü' is not in the code page: saving narrows it to '?'.
        presets = [preset(*PRESET_A), preset('?ber', *PRESET_B[1:])]
    return saved(groups, UPDATE_URL,
                 PROXY if version >= 2 else '', CHART_URL if version >= 2 else '',
                 MAP_TIME if version >= 2 else CLOCK, 1 if version >= 2 else 0,
                 PAGE_URL if version >= 3 else '',
                 [player(**P1), player(**P2), player(**p3)], presets)


LONG = 'Ж' * 300  # needs the 3-byte prefix

V5_GROUPS = ['[Союз]', '', '{Player2}', '', '', '', '<1.5.2>', '', '', '', '', '', '', LONG]


def v5_file():
    out = i32(5)
    for g in V5_GROUPS:
        out += text(g)
    out += text(UPDATE_URL) + wide('Прокси€ü') + text(CHART_URL) + dt(INVALID) + i32(0) + text(PAGE_URL)
    out += i32(3)
    out += player(**P1) + player(**P2) + player(**P3, **P3_CHART)
    out += i32(1) + preset(*PRESET_A)
    return out


def v5_saved():
    return saved(V5_GROUPS, UPDATE_URL, 'Прокси€?', CHART_URL, INVALID, 0, PAGE_URL,
                 [player(**P1), player(**P2), player(**P3, **P3_CHART)], [preset(*PRESET_A)])


def write(name, data):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    for v in (1, 2, 3, 4):
        write(f'v{v}.kxd', old_file(v))
        write(f'v{v}-saved.kxd', old_saved(v))
    write('v5.kxd', v5_file())
    write('v5-saved.kxd', v5_saved())
    write('v6.kxd', i32(6) + text('from a newer program') + b'\x00' * 40)
    full = v5_file()
    write('truncated.kxd', full[:len(full) - 300])
    write('new.kxd', saved([''] * 14, '', '', '', CLOCK, 0, '', [], []))

    line = '7;Игрок;a,b;1.5.2,3.1.1;[Союз];x;12345;678.9\n'
    write('import/map.csv', line.encode('cp1251'))
    write('import/expected.kxd',
          saved([''] * 14, '', '', '', (2024, 2, 1, 10, 20, 30), 0, '',
                [player('Игрок', 'Союз', ['1.5.2', '3.1.1', '', ''], ['a', 'b', '', ''], 12345, 678.9)],
                []))


if __name__ == '__main__':
    main()

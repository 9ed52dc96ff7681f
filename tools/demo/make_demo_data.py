#!/usr/bin/env python3
"""Writes the demo supplier's server folder: client settings, counterparties
and a price list with every flag, colour and icon case (at every start: the
price list is dated today); and, at the first start of a folder only, what
the pharmacy takes away once fetched: an announcement, three invoices (one
of vital drugs, one with two lots of one code, one of 30 lines) and two
rejection files (one for the "Отказы" button, one for the status pass)."""
import argparse
import datetime
import os
import random
import struct
import zlib

NAMES = ["Аспирин", "Парацетамол", "Ибупрофен", "Амоксициллин", "Но-шпа", "Цитрамон", "Валидол",
         "Корвалол", "Анальгин", "Лоратадин", "Омепразол", "Метформин", "Эналаприл", "Аторвастатин",
         "Инсулин Гларгин", "Вакцина гриппозная", "Бисопролол", "Амлодипин", "Цетиризин", "Мезим форте"]
FORMS = ["табл. 500мг №10", "табл. 200мг №20", "капс. 250мг №16", "р-р д/ин. 2мл №5", "сироп 100мл",
         "мазь 5% 30г", "капли 25мл", "суппозитории №10", "порошок 3г №10", "шприц-ручка 3мл №5"]
PRODUCERS = ["Фармстандарт", "Озон", "Вертекс", "O'Brien's Lab", "Канонфарма", "Berlin-Chemie",
             "Teva", "Sandoz", "Медисорб", "Татхимфармпрепараты"]
MNN = ["Ацетилсалициловая кислота", "Парацетамол", "Ибупрофен", "Амоксициллин", "Дротаверин", " ",
       "Не имеется", "Метамизол натрия", "Лоратадин", "Омепразол"]


def price_lines(count, rng):
    lines = []
    for i in range(count):
        name = f"{rng.choice(NAMES)} {rng.choice(FORMS)}"
        code = str(100000 + i)
        price = rng.choice([rng.uniform(12, 60), rng.uniform(60, 600), rng.uniform(600, 12000)])
        price_text = f"{price:.2f}".replace(".", "," if i % 2 else ".")
        jv = "1" if i % 4 == 0 else "0"
        limit = str(rng.choice([0, 0, 0, 2, 5, 10]))
        group = str(i % 12 + 1)
        dopinfo = "Рецептурный отпуск" if i % 9 == 0 else " "
        stock = "Акция: скидка 5% при заказе от 10 уп." if i % 17 == 0 else " "
        cold = "Хранить при температуре от +2 до +8" if i % 13 == 0 else " "
        mark = "1" if i % 5 == 0 else "0"
        deficit = "1" if i % 23 == 0 else "0"
        balance = str(rng.choice([0, 3, 12, 48, 150, 999]))
        ean = f"460{rng.randrange(10**9, 10**10)}"
        lines.append(";".join([
            name, code, rng.choice(["уп", "фл", "шт"]), f"{rng.randrange(1, 28):02d}.{rng.randrange(1, 13):02d}.{rng.randrange(2027, 2030)}",
            rng.choice(PRODUCERS), balance, price_text, str(rng.choice([1, 5, 10, 20, 50])), rng.choice(["", "Р", "Н"]) or " ",
            jv, limit, group, f"D{code}", dopinfo, stock, ean, cold, rng.choice(MNN), mark, deficit]))
    return lines


def price_facts(lines):
    """code -> (name, producer, price) of the price lines."""
    facts = {}
    for line in lines:
        f = line.split(";")
        facts[f[1]] = (f[0], f[4], float(f[6].replace(",", ".")), f[9] == "1")
    return facts


def money(x):
    return "%.2f" % x


def invoice_line(doc, code, facts, qty, serial, today, vital=False, nds=10):
    """One line of an invoice file: 31 TAB-separated fields."""
    name, producer, price, _ = facts[code]
    price = round(price * 0.82, 2)  # the pharmacy's purchase price
    summ = round(price * qty, 2)
    vat = round(summ * nds / (100 + nds), 2)
    maker_vat = round(price * 0.9, 2)
    fields = [
        doc, code, today, name, producer, money(price), str(qty), money(summ),                       # 1-8
        "01.%02d.2028" % (int(code) % 12 + 1), "460%010d" % int(code), serial,                        # 9-11
        "РОСС RU.%s.%s" % (code, serial), money(maker_vat * 1.05) if vital else "0",                  # 12-13
        "1" if vital else "0", money(maker_vat), money(round(maker_vat / (1 + nds / 100), 2)),        # 14-16
        money(round(price / (1 + nds / 100), 2)), str(nds),                                           # 17-18
        money(vat) if nds == 10 else " ", money(summ) if nds == 10 else " ",                          # 19-20
        money(vat) if nds == 18 else " ", money(summ) if nds == 18 else " ", " ",                     # 21-23
        "10130000/%s/000%s" % (today.replace(".", ""), code[-3:]), "Д-15/2026", "01.01.2026",         # 24-26
        today, "30 дней", "ФармОпт", "Аптека Здоровье", "Россия",                                     # 27-31
    ]
    return "\t".join(fields)


def demo_invoices(facts, today):
    """Three invoices: {file name: lines}."""
    codes = sorted(facts)
    vital = [c for c in codes if facts[c][3]][:6]
    plain = [c for c in codes if not facts[c][3]]
    invoices = {}
    invoices["1001"] = [invoice_line("Н-1001", c, facts, 2 + i, "V%03d" % i, today, vital=True)
                        for i, c in enumerate(vital)]
    lots = [invoice_line("Н-1002", plain[0], facts, 5, "L2401", today),
            invoice_line("Н-1002", plain[0], facts, 3, "L2417", today),
            invoice_line("Н-1002", plain[1], facts, 10, "S118", today),
            invoice_line("Н-1002", plain[2], facts, 1, "S120", today, nds=18)]
    invoices["1002"] = lots
    invoices["1003"] = [invoice_line("Н-1003", c, facts, 1 + i % 7, "B%02d" % i, today, nds=18 if i % 5 == 0 else 10)
                        for i, c in enumerate(plain[3:33])]
    return invoices


def rejection_line(doc, code, facts, rejected, ordered, today):
    name, producer, price, _ = facts[code]
    return "\t".join([doc, code, today, name, producer, "R%s" % code[-3:], money(price), str(rejected), str(ordered)])


def png(width, height, rows):
    """A PNG image; rows: a function of y giving the row's RGB bytes."""
    raw = b"".join(b"\0" + rows(y) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def certificate_image(seed):
    """A scanned certificate as a picture: a framed page with a coloured
    heading, lines of text and a round stamp."""
    w, h = 620, 860
    hue = [(40, 90, 160), (30, 120, 80), (150, 60, 40)][seed % 3]
    white, ink, frame = b"\xff\xff\xff", b"\x50\x50\x58", bytes(hue)
    rng = random.Random(seed)
    lengths = [rng.randint(260, 520) for _ in range(40)]

    def rows(y):
        if y < 20 or y >= h - 20:
            return frame * w
        row = bytearray(frame * 20 + white * (w - 40) + frame * 20)
        if 50 <= y < 110:
            row[3 * 60:3 * (w - 60)] = frame * (w - 120)
        k, within = divmod(y - 150, 24)
        if 0 <= k < len(lengths) and y < h - 200 and within < 7:
            row[3 * 60:3 * (60 + lengths[k])] = ink * lengths[k]
        for x in range(w - 230, w - 70):
            dx, dy = x - (w - 150), y - (h - 140)
            if 3600 <= dx * dx + dy * dy <= 6400:
                row[3 * x:3 * x + 3] = frame
        return bytes(row)
    return png(w, h, rows)


def instruction_rtf():
    """The instruction the service tab's button opens: an RTF text, which
    every word processor reads under the name instruction.doc."""
    paragraphs = [
        ("Lomerin: краткая инструкция", True),
        ("1. При первом запуске введите код клиента, выданный поставщиком (в демонстрации: 68501).", False),
        ("2. «Обновить прайс» загружает прайс-лист; двойной щелчок по товару добавляет его в текущий заказ.", False),
        ("3. «Отправить заказ» отправляет текущий заказ; через несколько минут поставщик принимает его, "
         "и в истории заказов появляется статус «Принят!».", False),
        ("4. «Получить накладные» загружает электронные накладные; на вкладке «Электронные накладные» "
         "их можно расценить и распечатать: накладную, реестр цен, ценники и сертификаты.", False),
        ("5. «Отказы» загружает отказы по заказам; они видны на вкладке «Отказы по заказам».", False),
        ("6. На вкладке «Сервис»: настройка соединения, наценки, обновление программы и обслуживание базы данных.", False),
    ]

    def rtf_text(text):
        return "".join(c if ord(c) < 128 and c not in "\\{}" else "\\u%d?" % (ord(c) if ord(c) < 32768 else ord(c) - 65536)
                       for c in text)
    body = "".join(("{\\b\\fs32 %s}\\par\\par\n" if bold else "%s\\par\n") % rtf_text(t) for t, bold in paragraphs)
    return ("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 PT Sans;}}\\fs24\n" + body + "}\n").encode("ascii")


def write_1251(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode("cp1251", errors="replace") + b"\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--client", default="68501")
    ap.add_argument("--lines", type=int, default=3000)
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    for sub in ("rejections", "announcement", "log", "ClientUpdates"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    rng = random.Random(1994)
    client = args.client
    # Client settings: code; variant; region; caps; name; branch; branch name;
    # discount; full name; five unused; margin (existing row); margin (new row).
    write_1251(os.path.join(root, client + ".ini"), [";".join([
        client, "0", "Московская область", "25", "20", "15", "Аптека Здоровье", "0", " ", "-3",
        "ООО «Аптека Здоровье»", "", "", "", "", "", "25", "25"])])
    write_1251(os.path.join(root, "Contractors.abf"), [
        "\t".join(["ФармОпт", "ООО «ФармОпт»", "г. Москва, ул. Складская, 1", "40702810000000000001",
                   "ПАО Банк", "30101810000000000225", "044525225", "Иванов И.И.", "Петрова А.А.", "Сидоров С.С."]),
        "\t".join(["ФармОпт Юг", "ООО «ФармОпт Юг»", "г. Краснодар, ул. Заводская, 7", "40702810000000000002",
                   "АО Банк", "30101810000000000333", "040349333", "Кузнецов К.К.", "Орлова О.О.", "Белов Б.Б."]),
    ])
    lines = price_lines(args.lines, rng)
    text = "\r\n".join(lines) + "\r\n"
    with open(os.path.join(root, "PriceOb.abf"), "wb") as f:
        f.write(zlib.compress(text.encode("cp1251", errors="replace"), 6))

    seeded = os.path.join(root, ".seeded")
    if os.path.exists(seeded):
        return
    today = datetime.date.today().strftime("%d.%m.%Y")
    write_1251(os.path.join(root, "announcement", client), [
        "Уважаемые коллеги!",
        "С понедельника заказы принимаются до 16:00.;" + today + ";09:30:00;График приёма заказов;Менеджер О'Нил;1",
    ])
    facts = price_facts(lines)
    for number, invoice in demo_invoices(facts, today).items():
        write_1251(os.path.join(root, "N%s.%s" % (number, client)), invoice)
    codes = sorted(facts)
    # "OT" (Latin) is what the "Отказы" button fetches, "От" (Cyrillic) what
    # the status pass fetches by itself.
    write_1251(os.path.join(root, "rejections", "OT0001.%s" % client),
               [rejection_line("З-0001", codes[7], facts, 2, 5, today),
                rejection_line("З-0001", codes[9], facts, 1, 1, today)])
    write_1251(os.path.join(root, "rejections", "От0002.%s" % client),
               [rejection_line("З-0002", codes[11], facts, 3, 10, today)])
    with open(seeded, "w") as f:
        f.write(today + "\n")


if __name__ == "__main__":
    main()

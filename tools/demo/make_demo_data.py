#!/usr/bin/env python3
"""Writes the demo supplier's server folder: client settings, counterparties,
an announcement and a price list with every flag, colour and icon case."""
import argparse
import datetime
import os
import random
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
    root = args.root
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
    write_1251(os.path.join(root, "announcement", client), [
        "Уважаемые коллеги!",
        "С понедельника заказы принимаются до 16:00.;" + datetime.date.today().strftime("%d.%m.%Y")
        + ";09:30:00;График приёма заказов;Менеджер О'Нил;1",
    ])
    text = "\r\n".join(price_lines(args.lines, rng)) + "\r\n"
    with open(os.path.join(root, "PriceOb.abf"), "wb") as f:
        f.write(zlib.compress(text.encode("cp1251", errors="replace"), 6))


if __name__ == "__main__":
    main()

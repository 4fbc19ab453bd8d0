# JSON: 60 000 rows of nested arrays (a number, a text, an array of three
# numbers and an array of two texts) made into JSON text and parsed back;
# prints the row count, the sum of the first numbers, the sum of the inner
# numbers and the characters of the texts.
import json


def main():
    rows = []
    for i in range(1, 60001):
        rows.append([i, "row %d" % i, [i % 10, i % 100, i % 1000], ["left", "right"]])
    text = json.dumps(rows, separators=(",", ":"))
    data = json.loads(text)
    firsts = 0
    inner = 0
    chars = 0
    for r in data:
        firsts += r[0]
        for n in r[2]:
            inner += n
        chars += len(r[1]) + len(r[3][0]) + len(r[3][1])
    print(len(data), firsts, inner, chars)


main()

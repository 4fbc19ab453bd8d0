# CSV round trip of 200,000 plain rows: rows of eight fields from a small
# generator, none of which needs quotes: written with csv.writer, saved to
# a file, read back and split by csv.reader.
import csv
import io
import os

words = ["alpha", "beta", "gamma", "delta", "série", "übung", "epsilon", "中文"]
x = 1
rows = []
for i in range(1, 200001):
    x = (x * 75 + 74) % 65537
    rows.append([i, x, words[x % 8], words[x % 5], x % 97, "true" if x % 2 == 0 else "false",
                 words[x % 3] + "-" + words[x % 7], i * 3])
path = "/tmp/py-bench-csv-plain.csv"
out = io.StringIO()
csv.writer(out, lineterminator="\n").writerows(rows)
with open(path, "w", encoding="utf-8", newline="") as f:
    f.write(out.getvalue())
with open(path, "rb") as f:
    text = f.read().decode("utf-8")
data = list(csv.reader(io.StringIO(text, newline="")))
os.remove(path)
print(len(data), len(data[-1]))

# CSV: 200 000 rows of four fields made into CSV text, written to a file,
# read back and parsed; prints the row count, the sum of the third column
# and the total length of the second.
import csv
import io
import os
import tempfile


def main():
    rows = []
    for i in range(1, 200001):
        rows.append([i, "name %d" % (i % 1000), i * 7 % 1000,
                     "a, b" if i % 10 == 0 else "plain"])
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerows(rows)
    path = os.path.join(tempfile.gettempdir(), "bench-csv-py.csv")
    with open(path, "w") as f:
        f.write(out.getvalue())
    with open(path, newline="") as f:
        text = f.read()
    os.remove(path)
    data = list(csv.reader(io.StringIO(text)))
    total = 0
    names = 0
    for row in data:
        total += int(row[2])
        names += len(row[1])
    print(len(data), total, names)


main()

# parse-fields: the work of split-fields written with a scan instead of the
# inner split: the same 200,000 records cut into lines by split, and each
# line into its fields by finding each two-character delimiter in turn and
# then taking the rest of the line; prints the number of lines, of fields
# and the characters in the fields.
def main():
    x = 1
    rows = []
    for i in range(1, 2001):
        x = (x * 75 + 74) % 65537
        rows.append("id%d; name %d; %d.%d; %s\n" % (i, x, x % 97, x % 10, "yes" if x % 2 else ""))
    text = "".join(rows) * 100

    lines = text.split("\n")
    fields = 0
    chars = 0
    for line in lines:
        p = 0
        while True:
            q = line.find("; ", p)
            if q < 0:
                break
            f = line[p:q]
            fields += 1
            chars += len(f)
            p = q + 2
        f = line[p:]
        fields += 1
        chars += len(f)
    print(len(lines), fields, chars)


main()

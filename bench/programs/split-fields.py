# split-fields: 200,000 generated records of four fields, one to a line
# (the last field empty in about half of them), cut into lines and each
# line into fields at a two-character delimiter; prints the number of
# lines, of fields and the characters in the fields.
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
        for f in line.split("; "):
            fields += 1
            chars += len(f)
    print(len(lines), fields, chars)


main()

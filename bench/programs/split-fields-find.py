# split-fields-find: the records of split-fields (200,000 lines of four
# fields at a two-character delimiter), each line cut by a loop of find and
# slicing instead of split; prints the number of lines, of fields and the
# characters in the fields.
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
        start = 0
        while True:
            at = line.find("; ", start)
            f = line[start:] if at < 0 else line[start:at]
            fields += 1
            chars += len(f)
            if at < 0:
                break
            start = at + 2
    print(len(lines), fields, chars)


main()

# parse-fields-thru: the work of parse-fields written another way: the
# same 200,000 lines, each passed over field by field up to and past the
# two-character delimiter, the field's length taken from the positions
# rather than from a copy, and the first character of the last field
# looked at; prints the number of lines, of delimited fields, their
# characters and the lines whose last field starts with y.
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
    yes = 0
    for line in lines:
        p = 0
        while True:
            q = line.find("; ", p)
            if q < 0:
                break
            fields += 1
            chars += q - p
            p = q + 2
        if p < len(line) and line[p] == "y":
            yes += 1
    print(len(lines), fields, chars, yes)


main()

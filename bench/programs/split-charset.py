# split-charset: the same 200,000 records as split-fields, the whole text
# cut at once wherever one of a set of characters stands (semicolon,
# comma, blank, line break); prints the number of pieces, of empty pieces
# and the characters in the pieces.
import re


def main():
    x = 1
    rows = []
    for i in range(1, 2001):
        x = (x * 75 + 74) % 65537
        rows.append("id%d; name %d; %d.%d; %s\n" % (i, x, x % 97, x % 10, "yes" if x % 2 else ""))
    text = "".join(rows) * 100

    pieces = re.split("[;, \n]", text)
    empty = 0
    chars = 0
    for p in pieces:
        if not p:
            empty += 1
        chars += len(p)
    print(len(pieces), empty, chars)


main()

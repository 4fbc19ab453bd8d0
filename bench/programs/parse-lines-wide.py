# parse-lines-wide: the text of split-wide (a euro sign heads each copy of
# the chunk) cut into its lines by searching for each new-line character
# from where the last line ended; prints the number of lines and the
# characters in them.
def main():
    x = 1
    parts = ["\u20ac"]
    for _ in range(10000):
        x = (x * 75 + 74) % 65537
        parts.append("w%d" % (x % 3000))
        x = (x * 75 + 74) % 65537
        parts.append("\n" if x % 9 == 0 else ("  " if x % 13 == 0 else " "))
    text = "".join(parts) * 100

    lines = 0
    chars = 0
    at = 0
    while True:
        end = text.find("\n", at)
        if end < 0:
            break
        line = text[at:end]
        lines += 1
        chars += len(line)
        at = end + 1
    print(lines, chars)


main()

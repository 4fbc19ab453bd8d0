# split-lines: the text of the split program (about 5 MB) cut into lines
# ten times over, nothing done with the lines but counting them and the
# characters of the last one; prints the total of lines and that count.
def main():
    x = 1
    parts = []
    for _ in range(10000):
        x = (x * 75 + 74) % 65537
        parts.append("w%d" % (x % 3000))
        x = (x * 75 + 74) % 65537
        parts.append("\n" if x % 9 == 0 else ("  " if x % 13 == 0 else " "))
    text = "".join(parts) * 100

    total = 0
    for _ in range(10):
        lines = text.split("\n")
        total += len(lines)
    print(total, len(lines[-2]))


main()

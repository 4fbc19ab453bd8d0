# Texts built from several values: 300 000 lines joined from a name's text,
# integers, a character and more text, their lengths summed and every
# 50 000th line printed.
def main():
    total = 0
    name = "item"
    x = 7
    for i in range(1, 300001):
        x = (x * 75 + 74) % 65537
        line = name + "-" + str(i) + ": " + str(x) + " of " + str(65537)
        total = total + len(line)
        if 0 == i % 50000:
            print(line)
    print(total)


main()

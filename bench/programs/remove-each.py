# remove-each: a list of a million integers filtered in place, the odd ones
# taken out; prints the length left and its sum.
def main():
    b = [i * 7 % 1000 for i in range(1, 1000001)]
    b[:] = [x for x in b if x % 2 == 0]
    print(len(b), sum(b))


main()

# Objects: 100 000 objects made from a class of five fields, each given its
# id on making, then updated twenty times in a loop over all of them;
# prints two sums of their fields.
class Rec:
    def __init__(self, i):
        self.id = i
        self.total = 0
        self.step = i % 7
        self.count = 0
        self.last = 0


def main():
    objs = [Rec(i) for i in range(1, 100001)]
    for _ in range(20):
        for o in objs:
            o.total = o.total + o.step
            o.count = o.count + 1
            o.last = o.id
    total = 0
    count = 0
    for o in objs:
        total += o.total
        count += o.count + o.last % 1000
    print(total, count)


main()

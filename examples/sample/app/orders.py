"""Order handling for the sample shop."""

TAX_RATE = 0.2


def total_price(items, discount):
    subtotal = 0
    for item in items:
        subtotal += item.price * item.quantity
    if discount:
        subtotal -= subtotal * discount
    return subtotal * (1 + TAX_RATE)


class Order:
    def __init__(self, items):
        self.items = items

    def describe(self):
        lines = []
        for item in self.items:
            lines.append(f"{item.name}: {item.quantity} x {item.price}")
        return "\n".join(lines)

"""Billing helpers, partly copied from the shop."""

TAX_RATE = 0.2


def total_price(items, discount):
    subtotal = 0
    for item in items:
        subtotal += item.price * item.quantity
    if discount:
        subtotal -= subtotal * discount
    return subtotal * (1 + TAX_RATE)


def invoice_total(lines, rebate):
    amount = 0
    for line in lines:
        amount += line.price * line.quantity
    if rebate:
        amount -= amount * rebate
    return amount * (1 + TAX_RATE)

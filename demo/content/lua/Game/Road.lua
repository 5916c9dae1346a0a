-- The road the courier walks, stop by stop: the coins won (or paid) there and why, and
-- where the stop sits on the route board (board units from its lower-left corner).
return {
  { name = "the Mill", coins = 3, note = "the miller pays for last week's flour", at = { 170, 300 } },
  { name = "Willow Ford", coins = 0, note = "the river is high; the ferry takes its time", at = { 300, 140 } },
  { name = "the Toll Bridge", coins = -2, note = "the toll keeper takes two", at = { 440, 320 } },
  { name = "Market Square", coins = 5, note = "a baker orders bread for the whole street", at = { 570, 160 } },
  { name = "the Lobby", coins = 1, note = "the doorman tips one for the news", at = { 700, 350 } },
}

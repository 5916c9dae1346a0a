-- The road the courier walks, stop by stop: the coins won (or paid) there and why.
-- Release 2 of the content: the road goes on to the Harbour.
return {
  { name = "the Mill", coins = 3, note = "the miller pays for last week's flour" },
  { name = "Willow Ford", coins = 0, note = "the river is high; the ferry takes its time" },
  { name = "the Toll Bridge", coins = -2, note = "the toll keeper takes two" },
  { name = "Market Square", coins = 5, note = "a baker orders bread for the whole street" },
  { name = "the Lobby", coins = 1, note = "the doorman tips one for the news" },
  { name = "the Harbour", coins = 4, note = "a captain pays for the freshest news in town" },
}

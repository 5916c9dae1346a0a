-- Names shared by the demo's scripts.
Define = {
    PanelMain = "MainPanel",
    ButtonTemplate = "UI/Button",
    CoinTexture = "icons/coin",
}

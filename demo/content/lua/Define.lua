-- Names shared by the demo's scripts.
Define = {
    UIRoot = "ui/UIRoot",
    PanelMain = "ui/MainPanel",
    PanelPopup = "ui/DeliveryPopup",
    CameraRig = "camera/CameraRig",
    -- The small templates the main panel is filled with, from the bundle "prefabs/ui".
    Pieces = { "Stop", "Line", "CoinBurst" },
    CoinSound = "sound/coin",
    -- Where the courier sets out from, on the route board.
    Depot = { 60, 60 },
}

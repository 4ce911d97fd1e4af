object Probe: TGoodProbe
  ClientWidth = 100
  object Button1: TButton
    OnClick = Clicked
  end
  object Image1: TImage
  end
end

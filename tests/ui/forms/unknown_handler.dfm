object Probe: TUnknownHandler
  object Button1: TButton
    Caption = 'OK'
    OnClick = Button1Click
  end
end

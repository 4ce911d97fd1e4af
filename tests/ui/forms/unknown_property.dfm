object Probe: TUnknownProperty
  object Image1: TImage
    Left = 8
    Caption = 'picture'
  end
end

\set id random(300000000000, 399999999999)
  INSERT INTO videos
  VALUES (:id, :info, :updated)
  ON CONFLICT (id) DO NOTHING;
